#!/usr/bin/env bash
# Checks, through a Firebird server, what only several sessions at once can
# show: keys stay unique under parallel draws, and two sessions creating the
# same product's questionnaire rows neither fail nor duplicate them.
#
#   concurrent_checks.sh <schema folder>
#
# Needs FIREBIRD_TEST_SERVER (server:folder) and FIREBIRD_TEST_PASSWORD
# (SYSDBA's password), as printed by scripts/firebird-server.sh start;
# without them it exits with 77 (skipped).
set -euo pipefail

schema_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

require_test_server

work="$(mktemp -d "${TMPDIR:-/tmp}/schema-concurrent.XXXXXX")"
db="$FIREBIRD_TEST_SERVER/$(basename "$work").fdb"
created=false
holder_pid=""
cleanup() {
  exec 7>&- 2>/dev/null || true
  [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$created" = true ]; then
    printf "CONNECT '%s' USER 'SYSDBA' PASSWORD '%s';\nDROP DATABASE;\n" "$db" "$connect_password" |
      isql-fb -q -b >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

{
  echo "SET NAMES UTF8;"
  echo "CREATE DATABASE '$db' USER 'SYSDBA' PASSWORD '$connect_password'" \
    "PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;"
  for script in tables.sql procedures.sql declarations.sql outbox.sql login_failures.sql seed.sql; do
    echo "INPUT '$schema_dir/$script';"
  done
} | isql-fb -q -b
created=true

# --- parallel key draws ----------------------------------------------------

sessions=8
draws=50
draw_statements="$(for _ in $(seq "$draws"); do
  echo "EXECUTE PROCEDURE CERT_SP_GERA_CHAVE('USUARIOS'); COMMIT;"
done)"
pids=()
for session in $(seq "$sessions"); do
  sql "$db" "$draw_statements" >"$work/keys.$session" &
  pids+=("$!")
done
for pid in "${pids[@]}"; do
  wait "$pid" || check "a key-drawing session ends without error" "0" "$?"
done
check "every draw returned a key" "$((sessions * draws))" "$(cat "$work"/keys.* | wc -l)"
check "no key was returned twice" "$((sessions * draws))" "$(sort -u "$work"/keys.* | wc -l)"

# --- questionnaire rows created by two sessions at once ---------------------

requirements="$(sql "$db" "SELECT COUNT(*) FROM CERT_QUESTIONARIO;")"
product=500
for isolation in "READ COMMITTED RECORD_VERSION WAIT" "SNAPSHOT WAIT"; do
  product=$((product + 1))
  mkfifo "$work/holder"
  isql-fb -q -b <"$work/holder" >"$work/holder.out" 2>&1 &
  holder_pid=$!
  exec 7>"$work/holder"
  # The first session creates the rows and keeps its transaction open...
  printf "CONNECT '%s' USER 'SYSDBA' PASSWORD '%s';\nSET TRANSACTION %s;\nEXECUTE PROCEDURE GERA_QUESTIONARIO(%s);\n" \
    "$db" "$connect_password" "$isolation" "$product" >&7
  sleep 0.5
  # ...while the second one, not seeing them yet, creates them too.
  printf "CONNECT '%s' USER 'SYSDBA' PASSWORD '%s';\nSET TRANSACTION %s;\nEXECUTE PROCEDURE GERA_QUESTIONARIO(%s);\nCOMMIT;\n" \
    "$db" "$connect_password" "$isolation" "$product" |
    isql-fb -q -b >"$work/second.out" 2>&1 &
  second_pid=$!
  sleep 0.5
  check "$isolation: the second session waits for the first" "waiting" \
    "$(kill -0 "$second_pid" 2>/dev/null && echo waiting || echo finished)"
  echo "COMMIT;" >&7
  exec 7>&-
  status=0
  wait "$holder_pid" || status=$?
  holder_pid=""
  check "$isolation: the first session succeeds" "0" "$status"
  status=0
  wait "$second_pid" || status=$?
  check "$isolation: the second session succeeds" "0" "$status"
  [ "$status" -eq 0 ] || cat "$work/second.out"
  rm -f "$work/holder"
  check "$isolation: one row per requirement" "$requirements $requirements" \
    "$(sql "$db" "SELECT COUNT(*), COUNT(DISTINCT QUESTAO) FROM CERT_QUEST_PRODUTOS WHERE PRODUTO = $product;")"
done

finish
