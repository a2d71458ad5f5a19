#!/usr/bin/env bash
# Sets up, builds and runs the site and its questionnaire service on the
# embedded database at http://127.0.0.1:8080/ (PORT and ADDRESS change that),
# both in one host: the site under /certificacao, the service under
# /velario/scripts/info_velario.dll, where the site's links look for it.
# Idempotent: the database and the configuration files are made only when
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

bash scripts/setup.sh
bash scripts/build.sh certificacao info_velario webhost scramble-password

address="${ADDRESS:-127.0.0.1}"
port="${PORT:-8080}"
site="$root/run/site"
service="$root/run/velario"
data="$root/run/data"
mkdir -p "$site" "$service" "$data"
install -m 0755 build/site/libcertificacao.so "$site/libcertificacao.so"
install -m 0755 build/velario/libinfo_velario.so "$service/libinfo_velario.so"

if [ ! -f "$data/certificacao.fdb" ]; then
  echo "Criando o banco de dados $data/certificacao.fdb"
  # The ADMIN password comes from ADMIN_PASSWORD, or is generated and shown once.
  bash scripts/create-database.sh "$data/certificacao.fdb"
else
  # A database made by an earlier version gets what it lacks.
  bash scripts/upgrade-database.sh "$data/certificacao.fdb"
fi

config="$site/syst_conf_control.ini"
if [ ! -f "$config" ]; then
  # Read a fixed amount first: a reader that stops early would fail the pipeline.
  initial_password="$(head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | cut -c1-8)"
  cat >"$config" <<INI
[Config]
; Database: a plain path opens it with the embedded engine; host:path uses a server.
BD=$data/certificacao.fdb
Usuario=SYSDBA
; Scrambled: write it with  build/scramble-password <this file>  (the password is read from standard input).
Password=
Empresa=1
TipoVersao=1
EmailPrincipal=certificacao@localhost
smtp=localhost
UsuarioEmail=
SenhaEmail=
SenhaInicialUsuarios=$initial_password
INI
  chmod 0600 "$config"
fi
# The login page's public list is the service's, on the host the browser asked for: the line an
# earlier version wrote here from the listening address goes.
sed -i -E '/^ServidorListaPublica=http:\/\/[^\/]*:[0-9]+$/Id' "$config"

# The service reads the same database, with the site's user and password.
service_config="$service/syst_conf_control.ini"
if [ ! -f "$service_config" ]; then
  bash scripts/copy-database-settings.sh "$config" "$service_config"
fi

exec build/platform/host/webhost \
  --library "$site/libcertificacao.so" --url-base /certificacao \
  --library "$service/libinfo_velario.so" --url-base /velario/scripts/info_velario.dll \
  --address "$address" --port "$port"
