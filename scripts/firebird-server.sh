#!/usr/bin/env bash
# Runs a Firebird server for tests that need one (CI: root, no systemd, no
# stdin). The firebird3.0-server package must already be installed.
#
#   eval "$(firebird-server.sh start [DIR])"
#   firebird-server.sh restart [DIR]
#   firebird-server.sh stop [DIR]
#
# The server runs from a private root in DIR/root (its own configuration,
# security database and lock folder) on its own port, so a Firebird service
# of the machine, its port and its SYSDBA password stay untouched.
# start gives the private SYSDBA a fresh random password (kept in
# DIR/sysdba.password, readable by root only), starts the server as user
# firebird and prints
#   export FIREBIRD_TEST_SERVER=localhost/PORT:DIR
#   export FIREBIRD_TEST_PASSWORD=<the password>
# Databases go into DIR (owned by firebird). A second start while the server
# runs prints the same lines again. restart ends the running server and starts
# it again with the same root, port and password (a database restart, as an
# operator's would be) and prints the lines again. stop ends the server and
# waits for it; it is harmless when none runs. DIR defaults to
# $TMPDIR/firebird-test-server.
set -euo pipefail

readonly port="${FIREBIRD_TEST_PORT:-3051}"
readonly server_binary=/usr/sbin/firebird
readonly installed_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
readonly installed_security=/var/lib/firebird/3.0/system/security3.fdb
readonly port_wait_seconds="${FIREBIRD_PORT_WAIT:-120}"

fail() {
  echo "firebird-server: $*" >&2
  exit 1
}

usage() {
  echo "uso: firebird-server.sh start|restart|stop [PASTA]" >&2
  exit 2
}

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  usage
fi
action="$1"
dir="${2:-${TMPDIR:-/tmp}/firebird-test-server}"
# The server takes database paths as absolute paths.
case "$dir" in
  /*) ;;
  *) dir="$PWD/$dir" ;;
esac
case "$dir" in
  *:* | *$'\n'* | *"'"*) fail "nome de pasta inválido: $dir" ;;
esac
root="$dir/root"
lock_dir="$dir/lock"
pid_file="$dir/firebird.pid"
password_file="$dir/sysdba.password"
log_file="$dir/firebird.log"

# True when PID is a live (not zombie) instance of the server binary.
is_server() {
  local pid="$1" state
  [ -n "$pid" ] || return 1
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$server_binary" ] || return 1
  state="$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# True when something listens on the server port (IPv4 or IPv6).
port_in_use() {
  local hex
  hex="$(printf '%04X' "$port")"
  awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
                       END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

recorded_pid() {
  if [ -f "$pid_file" ]; then
    cat "$pid_file"
  fi
}

random_password() {
  local password="" chunk
  while [ ${#password} -lt 20 ]; do
    chunk="$(head -c 256 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')"
    password="$password$chunk"
  done
  printf '%s' "${password:0:20}"
}

print_exports() {
  printf 'export FIREBIRD_TEST_SERVER=%q\n' "localhost/$port:$dir"
  printf 'export FIREBIRD_TEST_PASSWORD=%q\n' "$(cat "$password_file")"
}

# Ends the recorded server, if it runs, and waits until it is gone.
end_server() {
  local pid
  pid="$(recorded_pid)"
  if is_server "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 200); do
      is_server "$pid" || break
      sleep 0.05
    done
    if is_server "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      while is_server "$pid"; do sleep 0.05; done
    fi
  fi
  rm -f "$pid_file"
}

stop_server() {
  end_server
  rm -f "$password_file"
}

# The private root: the installed files, a configuration on our port and a
# security database of our own.
make_root() {
  [ -d "$installed_root" ] || fail "$installed_root não encontrado (pacote firebird3.0-server-core)"
  [ -f "$installed_security" ] || fail "$installed_security não encontrado (pacote firebird3.0-server)"
  rm -rf "$root"
  install -d -m 0750 -o firebird -g firebird "$root"
  local item
  # Copies, not links: the server finds its modules relative to its root.
  for item in UDF intl lib plugins plugins.conf firebird.msg fbtrace.conf; do
    [ -e "$installed_root/$item" ] && cp -rL "$installed_root/$item" "$root/$item"
  done
  {
    grep -v -E '^[[:space:]]*(RemoteServicePort|RemoteBindAddress|SecurityDatabase)[[:space:]]*=' \
      "$installed_root/firebird.conf" || true
    echo "RemoteServicePort = $port"
    echo "RemoteBindAddress = 127.0.0.1"
    echo "SecurityDatabase = $root/security3.fdb"
  } >"$root/firebird.conf"
  printf 'security.db = %s\n' "$root/security3.fdb" >"$root/databases.conf"
  install -m 0660 -o firebird -g firebird "$installed_security" "$root/security3.fdb"
  chown -R firebird:firebird "$root"
}

start_server() {
  if is_server "$(recorded_pid)"; then
    if [ -s "$password_file" ]; then
      print_exports
      return
    fi
    stop_server
  fi
  rm -f "$pid_file"

  [ -x "$server_binary" ] || fail "$server_binary não encontrado (pacote firebird3.0-server)"
  getent passwd firebird >/dev/null || fail "o usuário firebird não existe"

  # Another server (someone else's trial) may hold the port for a while.
  local waited=0
  while port_in_use; do
    [ "$waited" -lt "$port_wait_seconds" ] || fail "a porta $port continua ocupada"
    [ "$waited" -gt 0 ] || echo "firebird-server: porta $port ocupada, aguardando..." >&2
    sleep 1
    waited=$((waited + 1))
  done

  install -d -m 0770 -o firebird -g firebird "$dir"
  install -d -m 0770 -o firebird -g firebird "$lock_dir"
  make_root

  local password
  password="$(random_password)"
  (umask 077 && printf '%s\n' "$password" >"$password_file")
  chown root:root "$password_file"

  # The security database may only be changed while no server runs. This
  # runs as firebird so that lock files stay usable by the server.
  printf "CREATE OR ALTER USER SYSDBA PASSWORD '%s';\nCOMMIT;\n" "$password" |
    setpriv --reuid=firebird --regid=firebird --init-groups \
      env FIREBIRD="$root" FIREBIRD_LOCK="$lock_dir" \
      isql-fb -q -b -user SYSDBA "$root/security3.fdb" >/dev/null ||
    fail "não foi possível definir a senha do SYSDBA"

  : >"$log_file"
  launch_server
  print_exports
}

# Runs the server from the private root and waits until it listens.
launch_server() {
  # setsid and setpriv exec in place, so $! is the server itself; a new
  # session keeps it away from signals sent to the caller's terminal group.
  setsid env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin FIREBIRD="$root" FIREBIRD_LOCK="$lock_dir" \
    setpriv --reuid=firebird --regid=firebird --init-groups "$server_binary" \
    >>"$log_file" 2>&1 </dev/null &
  local pid=$!
  trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT

  local attempts=0
  until port_in_use; do
    if ! is_server "$pid" || [ "$attempts" -ge 300 ]; then
      cat "$log_file" >&2 || true
      fail "o servidor não começou a ouvir a porta $port"
    fi
    sleep 0.05
    attempts=$((attempts + 1))
  done
  is_server "$pid" || fail "a porta $port foi tomada por outro processo"

  echo "$pid" >"$pid_file"
  trap - EXIT
}

restart_server() {
  is_server "$(recorded_pid)" && [ -s "$password_file" ] || fail "nenhum servidor em execução em $dir"
  end_server
  local waited=0
  # The port is free again only once the kernel has let the old socket go.
  while port_in_use; do
    [ "$waited" -lt $((port_wait_seconds * 20)) ] || fail "a porta $port continua ocupada"
    sleep 0.05
    waited=$((waited + 1))
  done
  launch_server
  print_exports
}

[ "$(id -u)" -eq 0 ] || fail "precisa ser executado como root"

# One start or stop at a time on this machine: the port is shared.
exec 9>"${TMPDIR:-/tmp}/firebird-test-server.lock"
flock -w 300 9 || fail "outro start/stop não terminou"

case "$action" in
  start) start_server ;;
  restart) restart_server ;;
  stop) stop_server ;;
  *) usage ;;
esac
