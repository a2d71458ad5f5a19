#!/usr/bin/env bash
# Runs the site on this machine as it runs in production: a Firebird server,
# HOSTS web hosts (default 2) on one database, each with its node name and
# loopback port, and nginx with TLS in front at https://127.0.0.1:PORT/
# (default 8443), with a self-signed certificate made at the first start.
# The hosts' settings and nginx's configuration come from the templates of
# deploy/ through scripts/make-deploy-config.sh, and the hosts start with the
# command line of deploy/certificacao-host@.service.
#
# Idempotent like run-site.sh: the data live in run/cluster/ (CLUSTER_DIR) and
# are made only when missing; the database is upgraded at each start. The
# staff account ADMIN's password is taken from ADMIN_PASSWORD when the
# database is made, or generated and printed once. Ends its start with the
# line "Site em https://…/"; SIGTERM or Ctrl-C stops everything it started.
#
# ADDRESS (default 127.0.0.1) and PORT are nginx's; the hosts listen on
# FIRST_HOST_PORT (default 8081) and the ports after it, their metrics on
# FIRST_METRICS_PORT (default 9101) and after, the Firebird server on
# FIREBIRD_PORT (default 3052). NO_BUILD=1 uses the build in BUILD_DIR
# (default build/) as it is, without set-up.
#
# For benchmarks: HOST_CPUS (taskset core lists, one per host, separated by
# blanks), NGINX_CPUS and FIREBIRD_CPUS (a core list each) pin the processes,
# nginx with a worker per core; PLAIN_PORT adds a plain-HTTP listener on
# 127.0.0.1 to nginx's site, for load drivers that speak no TLS, and keeps idle
# client connections 10 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

hosts="${HOSTS:-2}"
address="${ADDRESS:-127.0.0.1}"
port="${PORT:-8443}"
first_host_port="${FIRST_HOST_PORT:-8081}"
first_metrics_port="${FIRST_METRICS_PORT:-9101}"
firebird_port="${FIREBIRD_PORT:-3052}"
cluster="${CLUSTER_DIR:-$root/run/cluster}"
read -r -a host_cpus <<<"${HOST_CPUS:-}"
nginx_cpus="${NGINX_CPUS:-}"
firebird_cpus="${FIREBIRD_CPUS:-}"
plain_port="${PLAIN_PORT:-}"
build="${BUILD_DIR:-$root/build}"
# The key of the site's configuration that signs the browsers' cookies: every host must share it.
readonly browser_key_setting=ChaveNavegador
# A host drains within its drain-seconds (make-deploy-config.sh's default) before it exits.
readonly host_stop_seconds=30

fail() {
  echo "run-cluster: $*" >&2
  exit 1
}

[[ "$hosts" =~ ^[0-9]+$ ]] && [ "$hosts" -ge 1 ] && [ "$hosts" -le 32 ] || fail "HOSTS deve ser de 1 a 32: $hosts"
for value in "$port" "$first_host_port" "$first_metrics_port" "$firebird_port"; do
  [[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -ge 1 ] && [ $((value + hosts)) -le 65536 ] || fail "porta inválida: $value"
done
[ -z "$plain_port" ] || [[ "$plain_port" =~ ^[0-9]+$ ]] || fail "porta inválida: $plain_port"
[ "${#host_cpus[@]}" -eq 0 ] || [ "${#host_cpus[@]}" -eq "$hosts" ] || fail "HOST_CPUS deve ter uma lista por host"
[ "$(id -u)" -eq 0 ] || fail "precisa ser executado como root (o servidor Firebird roda como o usuário firebird)"

if [ "${NO_BUILD:-0}" != 1 ]; then
  bash scripts/setup.sh --cluster
  bash scripts/build.sh certificacao info_velario webhost scramble-password database-settings
fi
webhost="$build/platform/host/webhost"
export WEBHOST="$webhost" DATABASE_SETTINGS="$build/database-settings"

mkdir -p "$cluster"
cluster="$(cd "$cluster" && pwd -P)"
site="$cluster/site"
service="$cluster/velario"
settings="$cluster/etc"
proxy="$cluster/nginx"
firebird="$cluster/firebird"
mkdir -p "$site" "$service" "$settings" "$proxy/tls" "$proxy/cache" "$proxy/temp"
# The server runs as user firebird, in a folder of the cluster's.
setpriv --reuid=firebird --regid=firebird --init-groups test -x "$cluster" ||
  fail "o usuário firebird não tem acesso a $cluster (nem às pastas acima dela)"

# One cluster per folder at a time.
exec 8>"$cluster/.lock"
flock -n 8 || fail "outro run-cluster.sh já usa $cluster"

host_pids=()
nodes=()
nginx_pid=""
firebird_started=false
stopped=false
stop_all() {
  [ "$stopped" = false ] || return 0
  stopped=true
  if [ -n "$nginx_pid" ]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  local pid
  for pid in "${host_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${host_pids[@]}"; do
    for _ in $(seq $((host_stop_seconds * 10))); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$firebird_started" = true ]; then
    FIREBIRD_TEST_PORT="$firebird_port" bash scripts/firebird-server.sh stop "$firebird" >/dev/null || true
  fi
}
trap stop_all EXIT
trap 'echo "Parando o site" >&2; stop_all; exit 0' TERM INT

# The words that run a command on the cores of the list, none when it is empty. A simple command, not a
# function, so that a background one's $! is the process (taskset execs it), which stop_all signals.
pinned() { # cores
  [ -z "$1" ] || printf '%s\n' taskset -c "$1"
}

# True once something answers on the port; false when pid has ended meanwhile.
await_port() { # address port pid
  local attempt
  for attempt in $(seq 300); do
    (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Sets key=value in section Config of the site's configuration, in place of any earlier value.
set_setting() { # file key value
  local file="$1" key="$2" value="$3"
  sed -i -E "/^[[:space:]]*$key[[:space:]]*=/Id" "$file"
  printf '%s=%s\n' "$key" "$value" >>"$file"
}

# The Firebird server of this cluster, its password new at each start.
firebird_started=true
mapfile -t firebird_pin < <(pinned "$firebird_cpus")
server_exports="$(FIREBIRD_TEST_PORT="$firebird_port" "${firebird_pin[@]}" bash scripts/firebird-server.sh start "$firebird")"
eval "$server_exports"
# Kept from the hosts' environment.
export -n FIREBIRD_TEST_SERVER FIREBIRD_TEST_PASSWORD
database_file="$firebird/certificacao.fdb"
database="localhost/$firebird_port:$database_file"
if [ ! -f "$database_file" ]; then
  echo "Criando o banco de dados $database"
  # Made with the embedded engine before the server first opens it.
  bash scripts/create-database.sh "$database_file"
  chown firebird:firebird "$database_file"
  chmod 0660 "$database_file"
else
  ISC_USER=SYSDBA ISC_PASSWORD="$FIREBIRD_TEST_PASSWORD" bash scripts/upgrade-database.sh "$database"
fi

install -m 0755 "$build/site/libcertificacao.so" "$site/libcertificacao.so"
install -m 0755 "$build/velario/libinfo_velario.so" "$service/libinfo_velario.so"
config="$site/syst_conf_control.ini"
if [ ! -f "$config" ]; then
  initial_password="$(head -c 512 /dev/urandom | tr -dc 'A-Za-z0-9' | cut -c1-8)"
  # The keys not written take their defaults (the README's Configuration); BD and Password follow.
  (umask 077 && cat >"$config") <<INI
[Config]
Usuario=SYSDBA
EmailPrincipal=certificacao@localhost
SenhaInicialUsuarios=$initial_password
INI
fi
chmod 0600 "$config"
if ! grep -qiE "^[[:space:]]*$browser_key_setting[[:space:]]*=" "$config"; then
  set_setting "$config" "$browser_key_setting" "$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
fi
# What changes from start to start: the server's port and password, the public address.
set_setting "$config" BD "$database"
printf '%s\n' "$FIREBIRD_TEST_PASSWORD" | "$build/scramble-password" "$config"
set_setting "$config" ServidorListaPublica "https://$address:$port"
bash scripts/copy-database-settings.sh "$config" "$service/syst_conf_control.ini"

certificate="$proxy/tls/certificate.pem"
certificate_key="$proxy/tls/key.pem"
if [ ! -f "$certificate" ] || [ ! -f "$certificate_key" ]; then
  echo "Criando o certificado autoassinado $certificate"
  (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 825 -subj "/CN=$address" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost$([ "$address" = 127.0.0.1 ] || echo ",IP:$address")" \
    -keyout "$certificate_key" -out "$certificate" 2>/dev/null) || fail "o certificado não pôde ser criado"
  chmod 0644 "$certificate"
fi

# The hosts, as the unit starts them.
nginx_hosts=()
for index in $(seq "$hosts"); do
  node="n$index"
  host_port=$((first_host_port + index - 1))
  bash scripts/make-deploy-config.sh host --site-library "$site/libcertificacao.so" \
    --service-library "$service/libinfo_velario.so" --address 127.0.0.1 --port "$host_port" \
    --trusted-proxy 127.0.0.1 --metrics-port $((first_metrics_port + index - 1)) >"$settings/host-$node.conf"
  # The host's own start line names its plain address: the site's is nginx's.
  mapfile -t host_pin < <(pinned "${host_cpus[index - 1]:-}")
  "${host_pin[@]}" "$webhost" --settings "$settings/host-$node.conf" --node "$node" >&2 &
  host_pids+=($!)
  nodes+=("$node")
  nginx_hosts+=(--host "$node=127.0.0.1:$host_port")
done
for index in "${!nodes[@]}"; do
  await_port 127.0.0.1 $((first_host_port + index)) "${host_pids[index]}" || fail "o host ${nodes[index]} não começou"
done

# nginx in front, with a main file of its own where Debian's would be.
bash scripts/make-deploy-config.sh nginx --listen "$address:$port" --server-name "$address" \
  --certificate "$certificate" --certificate-key "$certificate_key" --cache-dir "$proxy/cache" \
  "${nginx_hosts[@]}" >"$proxy/certificacao.conf"
if [ -n "$plain_port" ]; then
  # A driver's sessions wait on their connections while the others log in.
  sed -i -E -e "0,/^( *)listen .* ssl http2;/s//&\n\1listen 127.0.0.1:$plain_port;/" \
    -e "s/^( *)keepalive_timeout .*;/\1keepalive_timeout 600s;/" "$proxy/certificacao.conf"
fi
nginx_workers=auto
[ -z "$nginx_cpus" ] || nginx_workers="$(taskset -c "$nginx_cpus" nproc)"
cat >"$proxy/nginx.conf" <<NGINX
# The private nginx of run-cluster.sh; the site's part is certificacao.conf.
daemon off;
user www-data;
worker_processes $nginx_workers;
pid $proxy/nginx.pid;
error_log stderr warn;
events {
    worker_connections 4096;
}
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    # Which host answered each request, and whether the cache did.
    log_format cluster '\$remote_addr [\$time_local] "\$request" \$status \$body_bytes_sent '
                       'host=\$upstream_addr cache=\$upstream_cache_status';
    access_log $proxy/access.log cluster;
    client_body_temp_path $proxy/temp/body;
    proxy_temp_path $proxy/temp/proxy;
    fastcgi_temp_path $proxy/temp/fastcgi;
    uwsgi_temp_path $proxy/temp/uwsgi;
    scgi_temp_path $proxy/temp/scgi;
    include $proxy/certificacao.conf;
}
NGINX
chown -R www-data:www-data "$proxy/cache" "$proxy/temp"
nginx -t -q -c "$proxy/nginx.conf" -e stderr || fail "a configuração do nginx foi recusada"
mapfile -t nginx_pin < <(pinned "$nginx_cpus")
"${nginx_pin[@]}" nginx -c "$proxy/nginx.conf" -e stderr &
nginx_pid=$!
await_port "$([ "$address" = 0.0.0.0 ] && echo 127.0.0.1 || echo "$address")" "$port" "$nginx_pid" || fail "o nginx não começou"

echo "Site em https://$address:$port/"

# Until stopped. A host that ends is only reported (nginx sends its sessions
# elsewhere); without nginx there is no site.
reported=()
while true; do
  wait -n || true
  kill -0 "$nginx_pid" 2>/dev/null || fail "o nginx parou"
  for index in "${!nodes[@]}"; do
    if ! kill -0 "${host_pids[index]}" 2>/dev/null && [ -z "${reported[index]:-}" ]; then
      echo "run-cluster: o host ${nodes[index]} parou" >&2
      reported[index]=1
    fi
  done
done
