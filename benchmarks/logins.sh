#!/usr/bin/env bash
# Log-ins through the web host, and what logged-in sessions cost it: for each count of SESSIONS (a
# comma-separated list, default 1000,10000) a fresh host on a fresh database logs in that many sessions,
# each like a browser on a connection of its own (event_load, LOGINS_AT_ONCE in flight, default 32),
# ROUNDS times (default 3; the sessions of every round stay logged in). Prints each round's log-ins per
# second and latencies, and the host's resident memory per session then. A benchmark, never a test.
#
#   bash benchmarks/logins.sh
#
# SERVER_CPUS (default 0,1) and DRIVER_CPUS (default 2) are taskset core lists; THREADS (default 32) the
# host's threads. With FIREBIRD_TEST_SERVER and FIREBIRD_TEST_PASSWORD set (scripts/firebird-server.sh),
# the database is one on that server instead of the embedded engine.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

server_cpus="${SERVER_CPUS:-0,1}"
driver_cpus="${DRIVER_CPUS:-2}"
rounds="${ROUNDS:-3}"
at_once="${LOGINS_AT_ONCE:-32}"
threads="${THREADS:-32}"
IFS=',' read -r -a counts <<<"${SESSIONS:-1000,10000}"

bash scripts/setup.sh >/dev/null
bash scripts/build.sh certificacao webhost event_load scramble-password >/dev/null

work="$(mktemp -d)"
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$work"
  [ -n "${server_file:-}" ] && rm -f "$server_file"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
resident_kib() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }

password="bench$RANDOM"
for count in "${counts[@]}"; do
  site="$work/site-$count"
  mkdir -p "$site"
  ADMIN_PASSWORD="$password" bash scripts/create-database.sh "$site/bench.fdb" >/dev/null
  location="$site/bench.fdb"
  if [ -n "${FIREBIRD_TEST_SERVER:-}" ]; then
    # "host/port:folder": the database goes into the server's folder, owned by its user.
    server_file="${FIREBIRD_TEST_SERVER#*:}/logins-bench-$$-$count.fdb"
    install -o firebird -g firebird -m 0660 "$site/bench.fdb" "$server_file"
    location="${FIREBIRD_TEST_SERVER%%:*}:$server_file"
  fi
  cp build/site/libcertificacao.so "$site/"
  cat >"$site/syst_conf_control.ini" <<INI
[Config]
BD=$location
Usuario=SYSDBA
EmailPrincipal=certificacao@localhost
smtp=localhost
SenhaInicialUsuarios=inicial1
INI
  if [ -n "${FIREBIRD_TEST_SERVER:-}" ]; then
    printf '%s\n' "$FIREBIRD_TEST_PASSWORD" | build/scramble-password "$site/syst_conf_control.ini"
  fi
  host_port="$(free_port)"
  taskset -c "$server_cpus" build/platform/host/webhost --library "$site/libcertificacao.so" --port "$host_port" \
    --threads "$threads" --keep-alive-seconds 600 --max-connections 19000 \
    >"$work/host.out" 2>"$work/host.log" &
  host_pid=$!
  until grep -q "Site em" "$work/host.out" 2>/dev/null; do
    kill -0 "$host_pid" 2>/dev/null || { cat "$work/host.log"; exit 1; }
    sleep 0.1
  done
  before="$(resident_kib "$host_pid")"
  for round in $(seq "$rounds"); do
    line="$(taskset -c "$driver_cpus" build/benchmarks/event_load --port "$host_port" --password "$password" \
      --sessions "$count" --logins-at-once "$at_once" --seconds 0)"
    now="$(resident_kib "$host_pid")"
    awk -v line="$line" -v before="$before" -v now="$now" -v sessions="$((count * round))" -v round="$round" \
      'BEGIN { printf "round=%d %s sessions_live=%d rss_mib=%.0f rss_kib_per_session=%.1f\n",
               round, line, sessions, now / 1024, (now - before) / sessions }'
  done
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
  [ -n "${server_file:-}" ] && rm -f "$server_file"
done
