#!/usr/bin/env bash
# The production files as their programs read them: the host settings that
# make-deploy-config.sh writes start the real webhost, its nginx configuration
# for three nodes passes nginx -t and routes each node's sessions to that
# node's group, values that could change a file's meaning are refused, and the
# systemd units pass systemd-analyze verify, the host unit with a low exposure.
#
#   deploy_checks.sh <webhost> <site library> <service library>
set -euo pipefail
webhost="${1:?uso: deploy_checks.sh <webhost> <biblioteca do site> <biblioteca do serviço>}"
site_library="$2"
service_library="$3"
project="$(cd "$(dirname "$0")/../.." && pwd -P)"
make_config="$project/scripts/make-deploy-config.sh"
source "$project/schema/tests/lib.sh"
export WEBHOST="$webhost"

work="$(mktemp -d "${TMPDIR:-/tmp}/deploy-checks.XXXXXX")"
host_pid=""
cleanup() {
  [ -z "$host_pid" ] || { kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

# A host settings file that the webhost reads whole: it starts with both libraries.
bash "$make_config" host --site-library "$site_library" --service-library "$service_library" --port 8081 \
  --trusted-proxy 127.0.0.2 --metrics-port 9101 >"$work/host.conf"
check_contains "host settings: the site's library" "library = $site_library" "$(cat "$work/host.conf")"
check_contains "host settings: behind nginx" "trusted-proxy = 127.0.0.2" "$(cat "$work/host.conf")"
check_contains "host settings: behind TLS" "behind-https = true" "$(cat "$work/host.conf")"
# The command line overrides the file's port: any free one.
"$webhost" --settings "$work/host.conf" --port 0 --node n1 >"$work/host.out" 2>&1 &
host_pid=$!
for _ in $(seq 100); do
  grep -q '^Site em ' "$work/host.out" && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
check_contains "the webhost takes the settings it was given" "Site em http://127.0.0.1:" "$(cat "$work/host.out")"
kill "$host_pid" && wait "$host_pid" 2>/dev/null || true
host_pid=""

# nginx's configuration for three nodes, inside a main file like Debian's.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/certificate.pem" 2>/dev/null
bash "$make_config" nginx --listen 127.0.0.1:8443 --server-name site.example --certificate "$work/certificate.pem" \
  --certificate-key "$work/key.pem" --cache-dir "$work/cache" --http-listen 127.0.0.1:8080 \
  --host n1=127.0.0.1:8081 --host n2=127.0.0.1:8082 --host maq-3=10.0.0.3:8081 >"$work/certificacao.conf"
cat >"$work/nginx.conf" <<NGINX
pid $work/nginx.pid;
error_log stderr;
events {}
http {
    include /etc/nginx/mime.types;
    include $work/certificacao.conf;
}
NGINX
check "nginx accepts the configuration" "" "$(nginx -t -q -c "$work/nginx.conf" -e stderr 2>&1)"
conf="$(cat "$work/certificacao.conf")"
check_contains "a node's sessions go to its group" '~^/certificacao/s/maq-3\. certificacao_node_maq-3;' "$conf"
node_group="$(sed -n '/^upstream certificacao_node_n2 {/,/^}/p' "$work/certificacao.conf")"
check_contains "a node's group starts with its own host" "server 127.0.0.1:8082 max_fails" "$node_group"
check_contains "the others stand behind it" "server 10.0.0.3:8081 backup;" "$node_group"
check_contains "HTTP goes to HTTPS on its port" 'return 301 https://$host:8443$request_uri;' "$conf"
check_contains "bodies as large as the hosts take" "client_max_body_size 1048576;" "$conf"
without_http="$(bash "$make_config" nginx --listen 443 --server-name site.example --certificate /c.pem \
  --certificate-key /k.pem --cache-dir /cache --host n1=127.0.0.1:8081)"
[[ "$without_http" != *"listen 80"* && "$without_http" != *"return 301"* ]] ||
  check "no HTTP server without --http-listen" "" "$without_http"

# Values that would change what a line of a file means are refused, and nothing is written.
# name | arguments, separated by ^, after a valid base of their kind
refusals=(
  "a node name with a regular expression|nginx^--host^n.*=127.0.0.1:8081"
  "a node given twice|nginx^--host^n1=127.0.0.1:8081^--host^n1=127.0.0.1:8082"
  "a host without its port|nginx^--host^n1=127.0.0.1"
  "a certificate path that ends the directive|nginx^--host^n1=127.0.0.1:8081^--certificate^/c.pem;include"
  "a relative certificate path|nginx^--host^n1=127.0.0.1:8081^--certificate^c.pem"
  "a library path with a blank|host^--site-library^/srv/a b.so"
  "a port out of range|host^--port^70000"
  "a line break in the proxy's address|host^--trusted-proxy^127.0.0.1"$'\n'"log = /etc/passwd"
)
base_nginx=(nginx --listen 443 --server-name site.example --certificate /c.pem --certificate-key /k.pem
  --cache-dir /cache)
base_host=(host --site-library /srv/site/lib.so --service-library /srv/velario/lib.so --port 8081)
check "the bases alone are accepted" "0 0" "$(bash "$make_config" "${base_nginx[@]}" --host n1=127.0.0.1:8081 \
  >/dev/null; echo -n "$? "; bash "$make_config" "${base_host[@]}" >/dev/null 2>&1; echo $?)"
check "no host at all is refused" "1" "$(bash "$make_config" "${base_nginx[@]}" >/dev/null 2>&1; echo $?)"
for entry in "${refusals[@]}"; do
  name="${entry%%|*}"
  IFS='^' read -r -d '' -a words <<<"${entry#*|}" || true
  words[-1]="${words[-1]%$'\n'}"
  if [ "${words[0]}" = nginx ]; then command=("${base_nginx[@]}"); else command=("${base_host[@]}"); fi
  command+=("${words[@]:1}")
  if output="$(bash "$make_config" "${command[@]}" 2>/dev/null)" || [ -n "$output" ]; then
    check "refused: $name" "(refused, no output)" "(accepted)"
  fi
done

# The units as systemd reads them, the paths of /opt/certificacao pointed at this checkout.
mkdir "$work/units"
for unit in "$project"/deploy/*.service "$project"/deploy/*.timer; do
  sed -e "s|/opt/certificacao/build/platform/host/webhost|$webhost|" -e "s|/opt/certificacao|$project|g" \
    "$unit" >"$work/units/$(basename "$unit")"
done
cd "$work/units"
check "the units verify" "" "$(systemd-analyze verify certificacao-host@n1.service certificacao-backup.service \
  certificacao-backup.timer 2>&1)"
# The host's exposure: 1.2 when written; 2.0 leaves room for a setting that a later systemd scores anew.
if ! security="$(systemd-analyze security --offline=yes --threshold=20 certificacao-host@n1.service 2>&1)"; then
  check "the host unit's exposure is low" "at most 2.0" "$(grep 'Overall exposure' <<<"$security")"
fi

finish
