#!/usr/bin/env bash
# Measures the web host side by side with nginx serving the same bytes, each
# pinned to the same cores, the load tools pinned to others, and prints the
# figures and the ratios. A benchmark, never a test: it takes a few minutes.
#
#   benchmarks/host-vs-nginx.sh
#
# SERVER_CPUS (default 1) and DRIVER_CPUS (default 0) are taskset core lists;
# SECONDS_PER_RUN (default 10) is the length of each throughput run, ROUNDS
# (default 3) how often host and nginx take turns (the table shows medians),
# and OPEN_LOOP_SECONDS (default 30) the length of the open-loop runs.
# Installs nginx and wrk when they are missing; needs root for that only.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

server_cpus="${SERVER_CPUS:-1}"
driver_cpus="${DRIVER_CPUS:-0}"
run_seconds="${SECONDS_PER_RUN:-10}"
open_seconds="${OPEN_LOOP_SECONDS:-30}"
rounds="${ROUNDS:-3}"
connections=16

bash scripts/install-packages.sh nginx-light wrk
bash scripts/setup.sh
bash scripts/build.sh certificacao webhost event_load >/dev/null

work="$(mktemp -d)"
host_pid=""
nginx_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# CPU seconds a process has used (user and system), from /proc.
cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '{ print ($14 + $15) / tick }' "/proc/$1/stat"
}

# Runs a load command and prints its output, then the server's share of a core meanwhile.
measure() {
  local pid="$1"
  shift
  local before after started ended
  before="$(cpu_seconds "$pid")"
  started="$(date +%s.%N)"
  "$@"
  ended="$(date +%s.%N)"
  after="$(cpu_seconds "$pid")"
  awk -v a="$after" -v b="$before" -v s="$started" -v e="$ended" 'BEGIN { printf "server_cpu=%.0f%%\n", 100 * (a - b) / (e - s) }'
}

wrk_rate() {
  taskset -c "$driver_cpus" wrk -t1 -c"$connections" -d"${run_seconds}s" "$1" | awk '/Requests\/sec/ { printf "rate=%.0f\n", $2 }'
}

# The site on a fresh database, served by the host.
site="$work/site"
mkdir -p "$site"
password="bench$RANDOM"
ADMIN_PASSWORD="$password" bash scripts/create-database.sh "$site/bench.fdb" >/dev/null
cp build/site/libcertificacao.so "$site/"
cat >"$site/syst_conf_control.ini" <<INI
[Config]
BD=$site/bench.fdb
Usuario=SYSDBA
Password=
Empresa=1
TipoVersao=1
EmailPrincipal=certificacao@localhost
smtp=localhost
UsuarioEmail=
SenhaEmail=
SenhaInicialUsuarios=inicial1
INI

host_port="$(free_port)"
taskset -c "$server_cpus" build/platform/host/webhost --library "$site/libcertificacao.so" --port "$host_port" \
  --threads 16 --keep-alive-seconds 60 --max-connections 20000 >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
until grep -q "Site em" "$work/host.out" 2>/dev/null; do
  kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log"; exit 1; }
  sleep 0.1
done
host="http://127.0.0.1:$host_port"
load=(taskset -c "$driver_cpus" build/benchmarks/event_load --port "$host_port" --password "$password")

# nginx with one worker on the same cores, serving the bytes the host serves.
mkdir -p "$work/nginx/root/r" "$work/nginx/logs"
/usr/bin/python3 -c 'import sys, urllib.request; open(sys.argv[2], "wb").write(urllib.request.urlopen(sys.argv[1]).read())' \
  "$host/r/webform.js" "$work/nginx/root/r/webform.js"
"${load[@]}" --save "$work/nginx/root/page.html"
nginx_port="$(free_port)"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 20000; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 60s;
  keepalive_requests 100000000;
  types { text/javascript js; text/html html; }
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/root; }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' &
nginx_pid=$!
sleep 0.5
nginx_worker="$(pgrep -P "$nginx_pid" | head -1)"
nginx="http://127.0.0.1:$nginx_port"

echo "server cores: $server_cpus, load cores: $driver_cpus; page $(wc -c <"$work/nginx/root/page.html") bytes, static file $(wc -c <"$work/nginx/root/r/webform.js") bytes"
echo
field() { sed -n "s/.*\\b$2=\\([0-9.]*\\).*/\\1/p" <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Host and nginx take turns, so that a slow spell of the machine hits both.
static_host=() static_nginx=() static_ratio=() page_host=() page_nginx=() page_ratio=()
for round in $(seq "$rounds"); do
  echo "== round $round: static file (wrk -t1 -c$connections ${run_seconds}s on both)"
  host_line="$(measure "$host_pid" wrk_rate "$host/r/webform.js" | paste -sd' ')"
  nginx_line="$(measure "$nginx_worker" wrk_rate "$nginx/r/webform.js" | paste -sd' ')"
  echo "host:  $host_line"
  echo "nginx: $nginx_line"
  static_host+=("$(field "$host_line" rate)")
  static_nginx+=("$(field "$nginx_line" rate)")
  static_ratio+=("$(ratio "${static_host[-1]}" "${static_nginx[-1]}")")

  echo "== round $round: framed page event (host: $connections sessions back to back; nginx: the same page, wrk)"
  host_line="$(measure "$host_pid" "${load[@]}" --sessions "$connections" --rate 0 --seconds "$run_seconds" | paste -sd' ')"
  nginx_line="$(measure "$nginx_worker" wrk_rate "$nginx/page.html" | paste -sd' ')"
  echo "host:  $host_line"
  echo "nginx: $nginx_line"
  page_host+=("$(field "$host_line" rate)")
  page_nginx+=("$(field "$nginx_line" rate)")
  page_ratio+=("$(ratio "${page_host[-1]}" "${page_nginx[-1]}")")
done

echo
echo "== 1000 logged-in sessions, one connection each, 1000 events/s open loop, ${open_seconds}s"
open_loop="$(measure "$host_pid" "${load[@]}" --sessions 1000 --rate 1000 --seconds "$open_seconds" | paste -sd' ')" || true
echo "host:  $open_loop"

echo
echo "== 1000 slow-header and 1000 idle keep-alive connections open, 20 sessions at 100 events/s, ${open_seconds}s"
hostile="$(measure "$host_pid" "${load[@]}" --sessions 20 --rate 100 --seconds "$open_seconds" \
  --slow-header 1000 --idle 1000 --line-seconds 5 | paste -sd' ')" || true
echo "host:  $hostile"

echo
printf '%-34s %12s %12s %8s %s\n' "measure" "host" "nginx" "ratio" "target"
printf '%-34s %12s %12s %8s %s\n' "static file, req/s (median)" "$(median "${static_host[@]}")" \
  "$(median "${static_nginx[@]}")" "$(median "${static_ratio[@]}")" ">= 0.80  (rounds: ${static_ratio[*]})"
printf '%-34s %12s %12s %8s %s\n' "framed page event, req/s (median)" "$(median "${page_host[@]}")" \
  "$(median "${page_nginx[@]}")" "$(median "${page_ratio[@]}")" ">= 0.40  (rounds: ${page_ratio[*]})"
printf '%-34s %12s %12s %8s %s\n' "1000 sessions @1000/s, p99 ms" "$(field "$open_loop" p99_ms)" "-" "-" "<= 20"
printf '%-34s %12s %12s %8s %s\n' "  errors / wrong pages" "$(field "$open_loop" errors) / $(field "$open_loop" wrong)" "-" "-" "0 / 0"
printf '%-34s %12s %12s %8s %s\n' "under 2000 hostile, max ms" "$(field "$hostile" max_ms)" "-" "-" "<= 100"
