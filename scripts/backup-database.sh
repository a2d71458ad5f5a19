#!/usr/bin/env bash
# Backs up the site's database with gbak, through the Firebird server that
# the site's configuration names (BD as host:path, Usuario, Password), while
# the hosts run. A database file on the embedded engine can be backed up too,
# but only while no site has it open.
#
#   backup-database.sh <site's syst_conf_control.ini> <backup folder>
#
# Writes <folder>/certificacao-YYYYMMDD-HHMMSS-mmm.fbk.gz, compressed, mode
# 0600 (it holds the accounts' passwords), and then removes all but the newest
# KEEP (default 14) such backups. The password goes to gbak in its
# environment, never on its command line.
set -euo pipefail

scripts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
# shellcheck source=lib/site-database.sh
source "$scripts_dir/lib/site-database.sh"

fail() {
  echo "backup-database: $*" >&2
  exit 1
}

[ $# -eq 2 ] || { echo "uso: backup-database.sh <syst_conf_control.ini do site> <pasta dos backups>" >&2; exit 2; }
config="$1"
folder="$2"
keep="${KEEP:-14}"
[[ "$keep" =~ ^[0-9]+$ ]] && [ "$keep" -ge 1 ] || fail "KEEP deve ser um número inteiro positivo: $keep"

read_site_database "$config"
umask 077
mkdir -p "$folder"
[ -w "$folder" ] || fail "não é possível gravar em $folder"

stamp="$(date +%Y%m%d-%H%M%S-%3N)"
backup="$folder/certificacao-$stamp.fbk.gz"
[ ! -e "$backup" ] || fail "$backup já existe"
partial="$folder/.certificacao-$stamp.partial"
trap 'rm -f "$partial"' EXIT
trap 'exit 1' TERM INT

with_database_password gbak -b "$site_database" stdout | gzip -c >"$partial" ||
  fail "o backup de $site_database falhou"
chmod 0600 "$partial"
mv -n "$partial" "$backup"
[ ! -e "$partial" ] || fail "$backup já existe"
echo "Backup de $site_database em $backup ($(du -h "$backup" | cut -f1))"

# The names sort by time; only this script's own files are removed.
mapfile -t backups < <(find "$folder" -maxdepth 1 -type f -name 'certificacao-*.fbk.gz' -printf '%f\n' | sort)
if [ "${#backups[@]}" -gt "$keep" ]; then
  for old in "${backups[@]:0:${#backups[@]}-keep}"; do
    rm -f -- "$folder/$old"
    echo "Removido o backup antigo $folder/$old"
  done
fi
