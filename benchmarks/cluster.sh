#!/usr/bin/env bash
# Framed-page events through nginx against 1, 2 and 4 hosts of run-cluster.sh on one Firebird server:
# SESSIONS browser-like sessions (default 1000; event_load: each logged in on a connection of its own,
# from loopback addresses of their own) send menu-frame events at a fixed rate; for each count of hosts
# the highest rate whose 99th percentile stays within P99_MS (default 20) without an error. A benchmark,
# never a test: run as root (the Firebird server runs as user firebird).
#
#   bash benchmarks/cluster.sh
#
# event_load speaks no TLS: it reaches nginx through a plain-HTTP listener of the same server block
# (run-cluster.sh's PLAIN_PORT), so the routing, limits and proxying are nginx's as in production and
# only the TLS is left out. nginx's limits per address are raised: the driver's 50 sessions per address
# would meet them at once. The sessions log in one at a time (--logins-at-once 1): every one logs in as
# admin, and the site refuses a log-in of an account while another of the same account is under way.
#
# Each host runs on one core of its own, from HOST_CORES (blank-separated, default "0 1 2 3"); NGINX_CPUS
# (default 4-6), FIREBIRD_CPUS (default 7-10: every event reads the account's change counter, so the
# database server's work grows with the hosts') and DRIVER_CPUS (default 11-13) the others. Host counts
# (HOST_COUNTS, default "1 2 4") take turns for ROUNDS rounds (default 2), as other work on the machine
# moves the figures; each rate runs SECONDS_PER_RATE seconds (default 8). It prints every run, then a table of
# the best rate per count of hosts (median and range over the rounds) and the ratios to one host.
set -euo pipefail
cd "$(dirname "$0")/.."

sessions="${SESSIONS:-1000}"
p99_limit="${P99_MS:-20}"
rounds="${ROUNDS:-2}"
seconds="${SECONDS_PER_RATE:-8}"
read -r -a host_counts <<<"${HOST_COUNTS:-1 2 4}"
read -r -a host_cores <<<"${HOST_CORES:-0 1 2 3}"
nginx_cpus="${NGINX_CPUS:-4-6}"
firebird_cpus="${FIREBIRD_CPUS:-7-10}"
driver_cpus="${DRIVER_CPUS:-11-13}"
driver_threads="$(taskset -c "$driver_cpus" nproc)"
password="bench$((RANDOM % 10000))"

[ "$(id -u)" -eq 0 ] || { echo "cluster.sh: run as root" >&2; exit 1; }
bash scripts/setup.sh --cluster >/dev/null
bash scripts/build.sh certificacao info_velario webhost scramble-password database-settings event_load >/dev/null

work="$(mktemp -d /tmp/cluster-bench.XXXXXX)"
chmod 0755 "$work"
cluster_pid=""
stop_cluster() {
  [ -n "$cluster_pid" ] || return 0
  kill -TERM "$cluster_pid" 2>/dev/null || true
  wait "$cluster_pid" 2>/dev/null || true
  cluster_pid=""
}
trap 'stop_cluster; rm -rf "$work"' EXIT

# Starts run-cluster.sh with that many hosts, each on a core of its own, in a folder and on ports of its
# own (nothing of the run before it is met again); sets plain_port.
start_cluster() { # hosts
  local count="$1" cores="" index base
  for ((index = 0; index < count; ++index)); do cores+="${host_cores[index]} "; done
  cluster_dir="$work/cluster-$round-$count"
  # The site's configuration, which run-cluster.sh keeps and completes with the database's keys.
  mkdir -p "$cluster_dir/site"
  printf '[Config]\nUsuario=SYSDBA\nEmailPrincipal=certificacao@localhost\nSenhaInicialUsuarios=inicial1\n' \
    >"$cluster_dir/site/syst_conf_control.ini"
  chmod 0600 "$cluster_dir/site/syst_conf_control.ini"
  # Below Linux's ephemeral ports: nginx's two, the hosts', their metrics', the Firebird server's.
  base=$((20000 + RANDOM % 1000 * 12))
  plain_port=$((base + 1))
  NO_BUILD=1 HOSTS="$count" CLUSTER_DIR="$cluster_dir" ADMIN_PASSWORD="$password" PORT="$base" \
    FIRST_HOST_PORT=$((base + 2)) FIRST_METRICS_PORT=$((base + 6)) FIREBIRD_PORT=$((base + 10)) PLAIN_PORT="$plain_port" \
    HOST_CPUS="$cores" NGINX_CPUS="$nginx_cpus" FIREBIRD_CPUS="$firebird_cpus" \
    REQUESTS_PER_SECOND=1000000 REQUEST_BURST=1000000 CONNECTIONS_PER_ADDRESS=10000 \
    bash scripts/run-cluster.sh >"$work/cluster.out" 2>"$work/cluster.err" &
  cluster_pid=$!
  for _ in $(seq 600); do
    grep -qs '^Site em https://' "$work/cluster.out" && return 0
    kill -0 "$cluster_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/cluster.err" >&2
  echo "cluster.sh: the cluster did not start" >&2
  exit 1
}

# One run of event_load at that rate (0: back to back); prints its figures line, empty when it failed.
events() { # rate
  taskset -c "$driver_cpus" build/benchmarks/event_load --port "$plain_port" --url-base /certificacao \
    --password "$password" --sessions "$sessions" --logins-at-once 1 --rate "$1" --seconds "$seconds" \
    --threads "$driver_threads" 2>"$work/driver.err" || {
    tail -n 3 "$work/driver.err" >&2
    grep -v ' INFO ' "$work/cluster.err" | tail -n 5 >&2 || true
  }
}
figure() { sed -nE "s/.*(^| )$1=([^ ]+).*/\2/p" <<<"$2"; }
# True when a run answered every event right within the bound.
within() { # figures
  [ -n "$1" ] && [ "$(figure errors "$1")" = 0 ] && [ "$(figure wrong "$1")" = 0 ] &&
    [ "$(figure unanswered "$1")" = 0 ] && awk -v p="$(figure p99_ms "$1")" -v l="$p99_limit" 'BEGIN { exit !(p <= l) }'
}

declare -A best
for round in $(seq "$rounds"); do
  for count in "${host_counts[@]}"; do
    start_cluster "$count"
    # The highest rate back to back, then open-loop rates below it until one keeps the bound.
    closed="$(events 0)"
    ceiling="$(figure rate "$closed")"
    echo "round $round, $count host(s), back to back: $closed"
    found=0
    for fraction in 0.85 0.7 0.55 0.4 0.25; do
      rate="$(awk -v c="${ceiling:-0}" -v f="$fraction" 'BEGIN { printf "%d", c * f }')"
      [ "$rate" -gt 0 ] || break
      run="$(events "$rate")"
      echo "round $round, $count host(s), rate $rate: $run"
      if within "$run"; then
        found="$(figure rate "$run")"
        break
      fi
    done
    best[$round,$count]="$found"
    stop_cluster
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "events/s at p99 <= $p99_limit ms, $sessions sessions, through nginx (plain HTTP), $rounds round(s)"
printf '%-6s %-6s %-10s %-20s %s\n' hosts cores median range "ratio to 1 host (median; per round)"
one="$(for round in $(seq "$rounds"); do printf '%s ' "${best[$round,${host_counts[0]}]}"; done | median)"
for count in "${host_counts[@]}"; do
  values="$(for round in $(seq "$rounds"); do printf '%s ' "${best[$round,$count]}"; done)"
  middle="$(median <<<"$values")"
  range="$(tr ' ' '\n' <<<"$values" | grep . | sort -n | sed -n '1p;$p' | paste -sd- -)"
  per_round="$(for round in $(seq "$rounds"); do
    awk -v a="${best[$round,$count]}" -v b="${best[$round,${host_counts[0]}]}" 'BEGIN { printf "%.2f ", (b > 0 ? a / b : 0) }'
  done)"
  ratio="$(awk -v a="$middle" -v b="$one" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
  printf '%-6s %-6s %-10s %-20s %s\n' "$count" "$count" "$middle" "$range" "$ratio; $per_round"
done
