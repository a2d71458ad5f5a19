#!/usr/bin/env bash
# Checks that the newest backup of backup-database.sh can be used: restores it
# into a scratch database, starts the site and the questionnaire service on it
# in a web host of its own (on a free loopback port), asks the site for its
# login page and the service's verification for a declaration, then stops the
# host and drops the scratch database.
#
#   restore-check.sh [--declaration NUMBER CODE] <site's syst_conf_control.ini> <backup folder>
#
# The declaration verified is the one given, else the newest in the backup
# (without any, the service's public list is asked for instead). The copy's
# mail queue is emptied first, so that nothing is sent twice. The scratch
# database lies beside the site's on the same server (SCRATCH_DATABASE, as
# host:path, puts it elsewhere), or in a temporary folder for a database file.
# The built host and libraries of this checkout are used (WEBHOST,
# SITE_LIBRARY, SERVICE_LIBRARY change them). Exits 0 only when all of it
# worked.
set -euo pipefail

scripts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
project="$(cd "$scripts_dir/.." && pwd -P)"
# shellcheck source=lib/site-database.sh
source "$scripts_dir/lib/site-database.sh"
webhost="${WEBHOST:-$project/build/platform/host/webhost}"
site_library="${SITE_LIBRARY:-$project/build/site/libcertificacao.so}"
service_library="${SERVICE_LIBRARY:-$project/build/velario/libinfo_velario.so}"
readonly service_base=/velario/scripts/info_velario.dll

fail() {
  echo "restore-check: $*" >&2
  exit 1
}

usage() {
  echo "uso: restore-check.sh [--declaration NÚMERO CÓDIGO] <syst_conf_control.ini do site> <pasta dos backups>" >&2
  exit 2
}

number=""
code=""
if [ "${1:-}" = --declaration ]; then
  [ $# -ge 3 ] || usage
  number="$2"
  code="$3"
  shift 3
  [[ "$number" =~ ^[0-9]{1,9}$ ]] || fail "número de declaração inválido: $number"
fi
[ $# -eq 2 ] || usage
config="$1"
folder="$2"

for file in "$webhost" "$site_library" "$service_library"; do
  [ -f "$file" ] || fail "$file não encontrado (bash scripts/build.sh)"
done
command -v curl >/dev/null || fail "curl não encontrado (bash scripts/setup.sh)"

latest="$(find "$folder" -maxdepth 1 -type f -name 'certificacao-*.fbk.gz' -printf '%f\n' | sort | tail -n 1)"
[ -n "$latest" ] || fail "nenhum backup em $folder"
backup="$folder/$latest"
read_site_database "$config"

work="$(mktemp -d "${TMPDIR:-/tmp}/restore-check.XXXXXX")"
scratch=""
host_pid=""
cleanup() {
  if [ -n "$host_pid" ]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  if [ -n "$scratch" ]; then
    echo "DROP DATABASE;" | with_database_password isql-fb -q -b "$scratch" >/dev/null 2>&1 ||
      echo "restore-check: não foi possível apagar o banco temporário $scratch" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped (by systemd's time-out, say): the scratch database still goes.
trap 'exit 1' TERM INT

if [ -n "${SCRATCH_DATABASE:-}" ]; then
  target="$SCRATCH_DATABASE"
elif is_server_database "$site_database"; then
  # An alias names no folder on the server.
  [[ "${site_database#*:}" == */* ]] || fail "BD $site_database não diz a pasta: defina SCRATCH_DATABASE"
  target="${site_database%/*}/restore-check-$(date +%Y%m%d-%H%M%S)-$$.fdb"
else
  target="$work/restore-check.fdb"
fi
# gbak refuses to overwrite; the scratch database is only dropped once it is ours.
gunzip -c "$backup" | with_database_password gbak -c stdin "$target" || fail "$backup não pôde ser restaurado em $target"
scratch="$target"

if [ -z "$number" ]; then
  newest="$(echo "select first 1 'DECLARACAO', NUM_DECLARACAO, AUTENTICACAO from CERT_DECLARACOES
                  order by NUM_DECLARACAO desc;" | with_database_password isql-fb -q -b "$scratch")" ||
    fail "não foi possível ler as declarações de $scratch"
  read -r _ number code < <(grep "^DECLARACAO " <<<"$newest") || true
fi

# The mails the site still had to send at the backup's time stay the site's: a host on the copy must
# not send them again.
outbox="$(echo "select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'FILA_EMAIL';" |
  with_database_password isql-fb -q -b "$scratch")" || fail "não foi possível ler $scratch"
if [ "$(tr -dc '0-9' <<<"$outbox")" = 1 ]; then
  echo "DELETE FROM FILA_EMAIL; COMMIT;" | with_database_password isql-fb -q -b "$scratch" >/dev/null ||
    fail "não foi possível esvaziar a fila de e-mails de $scratch"
fi

# The two libraries in folders of their own, each with its configuration on the scratch database.
for part in site velario; do
  mkdir -m 0700 "$work/$part"
  bash "$scripts_dir/copy-database-settings.sh" "$config" "$work/$part/syst_conf_control.ini"
  sed -i -E '/^[[:space:]]*BD[[:space:]]*=/Id' "$work/$part/syst_conf_control.ini"
  printf 'BD=%s\n' "$scratch" >>"$work/$part/syst_conf_control.ini"
done
cp "$site_library" "$work/site/"
cp "$service_library" "$work/velario/"
: >"$work/host.out"
"$webhost" --address 127.0.0.1 --port 0 \
  --library "$work/site/$(basename "$site_library")" --url-base /certificacao \
  --library "$work/velario/$(basename "$service_library")" --url-base "$service_base" \
  >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
url=""
for _ in $(seq 300); do
  url="$(sed -n -E 's|^Site em (http://[^/ ]+).*|\1|p' "$work/host.out")"
  [ -z "$url" ] || break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/host.log" >&2; fail "o site não começou"; }

fetch() { # address [curl arguments]: the page's text; fails on a status other than 200
  curl -sS --fail --max-time 30 "$@"
}

# The site: its start leads to a session on its login page.
start="$(fetch -c "$work/cookies" "$url/certificacao/")" || fail "o site não respondeu"
session="$(grep -o '/certificacao/s/[^"]*' <<<"$start" | head -n 1)"
[ -n "$session" ] || fail "o site não começou uma sessão"
login="$(fetch -b "$work/cookies" "$url$session")" || fail "o site não respondeu na sessão"
grep -q 'edtUsuario' <<<"$login" || fail "o site não mostrou a página de login"

if [ -n "$number" ]; then
  page="$(fetch -G "$url$service_base/verificar" --data-urlencode "numero=$number" --data-urlencode "codigo=$code")" ||
    fail "o serviço não respondeu à verificação"
  # Found, whatever the secretariat has decided of it since: the page states where it stands.
  state="$(sed -n -E 's|.*<p class="situacao [a-z]+">([^<]*)</p>.*|\1|p' <<<"$page" | head -n 1)"
  [ -n "$state" ] || fail "a declaração $number não foi encontrada no banco restaurado"
  echo "Restauração de $latest conferida: a declaração $number foi encontrada ($state)"
else
  fetch "$url$service_base/listafase1" >/dev/null || fail "o serviço não mostrou a lista pública"
  echo "Restauração de $latest conferida (sem declarações)"
fi
