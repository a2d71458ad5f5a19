#!/usr/bin/env bash
# Measures the web host side by side with nginx serving the same bytes with
# the same headers, each pinned to the same cores (nginx with a worker per
# core), the load tools pinned to others, and prints the figures and ratios.
# A benchmark, never a test: it takes about ten minutes.
#
#   benchmarks/host-vs-nginx.sh
#
# SERVER_CPUS (default 1) and DRIVER_CPUS (default 0) are taskset core lists;
# SECONDS_PER_RUN (default 10) is the length of each throughput run, ROUNDS
# (default 3) how often the servers take turns (the table shows medians and
# each round's ratio), OPEN_LOOP_SECONDS (default 30) the length of the
# open-loop runs and CONNECTIONS (default 16) the connections of the
# throughput runs. Two hosts run, one with metrics (scraped every second) and
# one without, to show what counting costs. Installs nginx and wrk when they
# are missing; needs root for that only.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

server_cpus="${SERVER_CPUS:-1}"
driver_cpus="${DRIVER_CPUS:-0}"
run_seconds="${SECONDS_PER_RUN:-10}"
open_seconds="${OPEN_LOOP_SECONDS:-30}"
rounds="${ROUNDS:-3}"
connections="${CONNECTIONS:-16}"

bash scripts/install-packages.sh nginx-light wrk
bash scripts/setup.sh
bash scripts/build.sh certificacao webhost event_load >/dev/null

# How many cores a taskset list names ("0-3,6" is 5).
cores() { awk -F, '{ n = 0; for (i = 1; i <= NF; ++i) { split($i, r, "-"); n += (r[2] == "" ? 1 : r[2] - r[1] + 1) } print n }' <<<"$1"; }
server_cores="$(cores "$server_cpus")"
driver_cores="$(cores "$driver_cpus")"

work="$(mktemp -d)"
# nginx's workers run as nobody and must reach the files.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do { kill "$pid" && wait "$pid"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# CPU seconds processes have used (user and system), from /proc.
cpu_seconds() {
  local total=0 pid
  for pid in "$@"; do
    total="$(awk -v t="$total" -v tick="$(getconf CLK_TCK)" '{ print t + ($14 + $15) / tick }' "/proc/$pid/stat")"
  done
  echo "$total"
}

# measure "PIDS" command...: the command's output, then the servers' CPU meanwhile in cores (1.00 = one core busy).
measure() {
  local servers="$1"
  shift
  local before after started ended
  # shellcheck disable=SC2086
  before="$(cpu_seconds $servers)"
  started="$(date +%s.%N)"
  "$@"
  ended="$(date +%s.%N)"
  # shellcheck disable=SC2086
  after="$(cpu_seconds $servers)"
  awk -v a="$after" -v b="$before" -v s="$started" -v e="$ended" 'BEGIN { printf "server_cpu=%.2f\n", (a - b) / (e - s) }'
}

# wrk with as many threads as driver cores; every answer is checked (status, and text or length) by check.lua.
wrk_rate() {
  taskset -c "$driver_cpus" wrk -t"$driver_cores" -c"$connections" -d"${run_seconds}s" \
    -s "$root/benchmarks/load/check.lua" "$1" |
    awk '/Requests\/sec/ { printf "rate=%.0f ", $2 }
         /Socket errors/ { gsub(",", ""); e += $4 + $6 + $8 + $10 }
         /Non-2xx/ { e += $5 }
         /^wrong=/ { w = substr($0, 7) }
         END { printf "errors=%d wrong=%d\n", e, w }'
}

# A site on a fresh database of its own, served by a host pinned to the server cores; sets started_pid
# and started_port.
password="bench$RANDOM"
start_host() {
  local name="$1"
  shift
  local site="$work/$name"
  mkdir -p "$site"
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
  started_port="$(free_port)"
  taskset -c "$server_cpus" build/platform/host/webhost --library "$site/libcertificacao.so" --port "$started_port" \
    --threads 16 --keep-alive-seconds 60 --max-connections 20000 "$@" >"$site/host.out" 2>"$site/host.log" &
  started_pid=$!
  pids+=("$started_pid")
  until grep -q "Site em" "$site/host.out" 2>/dev/null; do
    kill -0 "$started_pid" 2>/dev/null || { cat "$site/host.log"; exit 1; }
    sleep 0.1
  done
}
start_host host
host_pid="$started_pid" host_port="$started_port"
metrics_port="$(free_port)"
start_host metered --metrics-port "$metrics_port"
metered_pid="$started_pid" metered_port="$started_port"
# A scraper as Prometheus would be, only more often.
(while sleep 1; do curl -s "http://127.0.0.1:$metrics_port/metrics" >/dev/null || true; done) &
pids+=($!)

host="http://127.0.0.1:$host_port"
# One log-in at a time: the site lets one log-in of an account go ahead at once, and every session is admin.
load() { taskset -c "$driver_cpus" build/benchmarks/event_load --threads "$driver_cores" --logins-at-once 1 "$@"; }

# nginx with a worker per server core, serving what the host answers, with its headers.
root_dir="$work/nginx/root"
mkdir -p "$root_dir/r" "$work/nginx/logs"
curl -s -D "$work/static.headers" -o "$root_dir/r/webform.js" "$host/r/webform.js"
curl -s -D "$work/start.headers" -o "$root_dir/start.html" "$host/"
load --port "$host_port" --password "$password" --save "$root_dir/page.html"
mv "$root_dir/page.html.headers" "$work/page.headers"
touch -d "$(sed -n 's/^Last-Modified: //Ip' "$work/static.headers" | tr -d '\r')" "$root_dir/r/webform.js"
page_title="$(sed -n 's:.*<title>\([^<]*\)</title>.*:\1:p' "$root_dir/page.html")"
start_title="$(sed -n 's:.*<title>\([^<]*\)</title>.*:\1:p' "$root_dir/start.html")"

# The host's header fields as nginx's add_header lines; nginx frames the answer and dates it itself.
add_headers() {
  tr -d '\r' <"$1" | sed -n 's/^\([A-Za-z-]*\): \(.*\)$/\1\t\2/p' |
    grep -viE '^(date|content-length|content-type|connection|etag|last-modified)	' |
    awk -F'\t' '{ gsub(/\\/, "\\\\", $2); gsub(/"/, "\\\"", $2); printf "    add_header %s \"%s\" always;\n", $1, $2 }'
}
nginx_port="$(free_port)"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $server_cores;
worker_rlimit_nofile 40000;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 20000; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  server_tokens off;
  # The host's limits: a whole header within 10 s, an idle connection kept 60 s.
  client_header_timeout 10s;
  keepalive_timeout 60s;
  keepalive_requests 100000000;
  server {
    # A socket per worker: otherwise the connections opened at once all go to one worker.
    listen 127.0.0.1:$nginx_port backlog=4096 reuseport;
    root $root_dir;
    location = /r/webform.js {
      types {} default_type "text/javascript; charset=utf-8";
$(add_headers "$work/static.headers")
    }
    location = /page.html {
      types {} default_type "text/html; charset=utf-8";
      etag off; max_ranges 0;
$(add_headers "$work/page.headers")
    }
    location = /start.html {
      types {} default_type "text/html; charset=utf-8";
      etag off; max_ranges 0;
$(add_headers "$work/start.headers")
    }
  }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" -g 'daemon off;' &
pids+=($!)
nginx_master=$!
sleep 0.5
nginx_workers="$(pgrep -P "$nginx_master" | paste -sd' ')"
nginx="http://127.0.0.1:$nginx_port"

echo "server cores: $server_cpus (nginx workers: $server_cores, host I/O threads: $server_cores); load cores: $driver_cpus"
echo "page $(wc -c <"$root_dir/page.html") bytes \"$page_title\", new-session page $(wc -c <"$root_dir/start.html") bytes," \
  "static file $(wc -c <"$root_dir/r/webform.js") bytes"
# Both must send the same fields but for the framing, the validators' values and nginx's own two.
same_fields() { tr -d '\r' | grep -viE '^(date|http/|content-length|connection|etag|last-modified|server|accept-ranges):?' | grep . | sort; }
for kind in static page start; do
  path="$([ $kind = static ] && echo r/webform.js || echo $kind.html)"
  if ! difference="$(diff <(same_fields <"$work/$kind.headers") <(curl -s -D - -o /dev/null "$nginx/$path" | same_fields))"; then
    echo "nginx's $kind headers differ from the host's:"; [ -n "${SHOW_NGINX_CONF:-}" ] && cat "$work/nginx/nginx.conf"
    echo "$difference"
    exit 1
  fi
done
echo

field() { sed -n "s/.*\\b$2=\\([0-9.]*\\).*/\\1/p" <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

declare -A rate cpu
runs=()
# record NAME LINE: keeps a run's rate and CPU, and stops on a wrong answer.
record() {
  local line="$2"
  echo "$1: $line"
  rate[$1]+="$(field "$line" rate) "
  cpu[$1]+="$(field "$line" server_cpu) "
  if [ "$(field "$line" errors)" != 0 ] || [ "$(field "$line" wrong)" != 0 ]; then echo "  wrong or failed answers"; fi
}

static_check() { CHECK_LENGTH="$(wc -c <"$root_dir/r/webform.js")" wrk_rate "$1"; }
start_check() { CHECK_TEXT="<title>$start_title</title>" wrk_rate "$1"; }
# Host and nginx take turns, so that a slow spell of the machine hits all.
for round in $(seq "$rounds"); do
  echo "== round $round: static file (wrk -t$driver_cores -c$connections, ${run_seconds}s each)"
  record static.host "$(measure "$host_pid" static_check "$host/r/webform.js" | paste -sd' ')"
  record static.metered "$(measure "$metered_pid" static_check "http://127.0.0.1:$metered_port/r/webform.js" | paste -sd' ')"
  record static.nginx "$(measure "$nginx_workers" static_check "$nginx/r/webform.js" | paste -sd' ')"

  echo "== round $round: framed page event ($connections sessions back to back; nginx: the page it answers, as GETs)"
  record page.host "$(measure "$host_pid" load --port "$host_port" --password "$password" --sessions "$connections" --rate 0 --seconds "$run_seconds" | paste -sd' ')"
  record page.metered "$(measure "$metered_pid" load --port "$metered_port" --password "$password" --sessions "$connections" --rate 0 --seconds "$run_seconds" | paste -sd' ')"
  record page.nginx "$(measure "$nginx_workers" load --port "$nginx_port" --get /page.html --title "$page_title" --sessions "$connections" --rate 0 --seconds "$run_seconds" | paste -sd' ')"

  echo "== round $round: new session (wrk GET /; nginx: the page it answers)"
  record start.host "$(measure "$host_pid" start_check "$host/" | paste -sd' ')"
  record start.metered "$(measure "$metered_pid" start_check "http://127.0.0.1:$metered_port/" | paste -sd' ')"
  record start.nginx "$(measure "$nginx_workers" start_check "$nginx/start.html" | paste -sd' ')"
done

echo
echo "== 1000 sessions, one connection each, 1000 events/s open loop, ${open_seconds}s (nginx: 1000 connections, 1000 GETs/s)"
open_host="$(measure "$host_pid" load --port "$host_port" --password "$password" --sessions 1000 --rate 1000 --seconds "$open_seconds" | paste -sd' ')" || true
echo "host:  $open_host"
open_nginx="$(measure "$nginx_workers" load --port "$nginx_port" --get /page.html --title "$page_title" --sessions 1000 --rate 1000 --seconds "$open_seconds" | paste -sd' ')" || true
echo "nginx: $open_nginx"

echo
echo "== 1000 slow-header and 1000 idle keep-alive connections open, 20 sessions at 100 events/s, ${open_seconds}s"
hostile_host="$(measure "$host_pid" load --port "$host_port" --password "$password" --sessions 20 --rate 100 --seconds "$open_seconds" \
  --slow-header 1000 --idle 1000 --line-seconds 5 | paste -sd' ')" || true
echo "host:  $hostile_host"
hostile_nginx="$(measure "$nginx_workers" load --port "$nginx_port" --get /page.html --title "$page_title" --sessions 20 --rate 100 --seconds "$open_seconds" \
  --slow-header 1000 --idle 1000 --line-seconds 5 | paste -sd' ')" || true
echo "nginx: $hostile_nginx"

# The ratio of each round, host over nginx (or metered over host).
round_ratios() {
  local -a a b
  read -ra a <<<"${rate[$1]}"
  read -ra b <<<"${rate[$2]}"
  local i out=()
  for i in "${!a[@]}"; do out+=("$(ratio "${a[$i]}" "${b[$i]}")"); done
  echo "${out[*]}"
}
row() {
  local label="$1" name="$2" target="$3"
  local -a h n r m
  read -ra h <<<"${rate[$name.host]}"
  read -ra n <<<"${rate[$name.nginx]}"
  read -ra r <<<"$(round_ratios "$name.host" "$name.nginx")"
  read -ra m <<<"$(round_ratios "$name.metered" "$name.host")"
  printf '%-30s %9s %9s %6s %-11s %-9s %-16s %s\n' "$label" "$(median "${h[@]}")" "$(median "${n[@]}")" \
    "$(median "${r[@]}")" "$(spread "${r[@]}")" "$target" "$(median "${m[@]}") ($(spread "${m[@]}"))" \
    "$(median ${cpu[$name.host]}) / $(median ${cpu[$name.nginx]})"
}
echo
printf '%-30s %9s %9s %6s %-11s %-9s %-16s %s\n' "measure (req/s, median)" "host" "nginx" "ratio" "rounds" "target" "metrics on/off" "cores host / nginx"
row "static file" static ">= 0.9"
row "framed page event" page ">= 0.7"
row "new session" start ">= 0.6"
printf '%-30s %9s %9s %6s %-11s %s\n' "1000 sessions @1000/s, p99 ms" "$(field "$open_host" p99_ms)" "$(field "$open_nginx" p99_ms)" \
  "$(ratio "$(field "$open_host" p99_ms)" "$(field "$open_nginx" p99_ms)")" "" "<= 1.3"
printf '%-30s %9s %9s\n' "  errors / wrong pages" "$(field "$open_host" errors) / $(field "$open_host" wrong)" \
  "$(field "$open_nginx" errors) / $(field "$open_nginx" wrong)"
printf '%-30s %9s %9s %6s %-11s %s\n' "2000 hostile, slowest ms" "$(field "$hostile_host" max_ms)" "$(field "$hostile_nginx" max_ms)" \
  "$(ratio "$(field "$hostile_host" max_ms)" "$(field "$hostile_nginx" max_ms)")" "" "<= 2"
