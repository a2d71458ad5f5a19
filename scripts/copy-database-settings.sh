#!/usr/bin/env bash
# Writes a questionnaire service's configuration file with the database
# settings of the site's (BD, Usuario, Password, Empresa), so both libraries
# read one database with one user.
#
#   copy-database-settings.sh <site's syst_conf_control.ini> <service's syst_conf_control.ini>
set -euo pipefail
site_config="${1:?uso: copy-database-settings.sh <arquivo do site> <arquivo do serviço>}"
service_config="${2:?uso: copy-database-settings.sh <arquivo do site> <arquivo do serviço>}"

# -a: the scrambled password is bytes, not text in the locale's encoding; without it grep
# reports "binary file matches" in place of the lines and the password is lost.
umask 077
{
  echo "[Config]"
  grep -aiE '^[[:space:]]*(BD|Usuario|Password|Empresa)[[:space:]]*=' "$site_config"
} >"$service_config"
chmod 0600 "$service_config"
