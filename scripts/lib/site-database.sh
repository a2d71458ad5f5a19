# shellcheck shell=bash
# The site's database as its configuration names it, for the operator's
# scripts: source this file, then
#   read_site_database <syst_conf_control.ini>
# sets site_database (a file or host:path), site_database_user and
# site_database_password, read by the built database-settings tool with the
# site's own rules. The password goes to Firebird's tools only through
# ISC_PASSWORD in their environment (as with_database_password does), never
# on a command line that other processes can read.

site_database_tool="${DATABASE_SETTINGS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)/build/database-settings}"

read_site_database() {
  local config="$1" settings
  [ -x "$site_database_tool" ] ||
    { echo "$site_database_tool não encontrado (bash scripts/build.sh database-settings)" >&2; return 1; }
  settings="$("$site_database_tool" "$config")" || return 1
  { IFS= read -r site_database; IFS= read -r site_database_user; IFS= read -r site_database_password; } <<<"$settings"
}

# Runs a command with the password in ISC_PASSWORD and the user in ISC_USER.
with_database_password() {
  ISC_USER="$site_database_user" ISC_PASSWORD="$site_database_password" "$@"
}

# True for host:path or host/port:path (a server), false for a file path.
is_server_database() {
  [[ "$1" != /* && "$1" == ?*:* ]]
}
