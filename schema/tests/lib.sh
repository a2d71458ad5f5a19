# Helpers of the schema checks; sourced, not run.

failures=0

# SYSDBA's password for server connections; empty for the embedded engine.
connect_password=""

# For checks that need the tests' Firebird server (FIREBIRD_TEST_SERVER,
# FIREBIRD_TEST_PASSWORD, as scripts/firebird-server.sh start prints them):
# exits with 77 (skipped) without it, else connects as SYSDBA from then on.
require_test_server() {
  if [ -z "${FIREBIRD_TEST_SERVER:-}" ] || [ -z "${FIREBIRD_TEST_PASSWORD:-}" ]; then
    echo "FIREBIRD_TEST_SERVER and FIREBIRD_TEST_PASSWORD are not set: skipped"
    exit 77
  fi
  connect_password="$FIREBIRD_TEST_PASSWORD"
}

# Runs SQL statements on database $1 (a path, or server:path when a password
# is set) through a UTF-8 connection and prints the result rows, one per
# line, columns separated by one blank. Fails when a statement fails.
sql() {
  local database="$1" statements="$2" password_clause="" output
  [ -z "$connect_password" ] || password_clause=" PASSWORD '$connect_password'"
  if ! output="$(printf "SET NAMES UTF8;\nCONNECT '%s' USER 'SYSDBA'%s;\nSET HEADING OFF;\n%s\nCOMMIT;\n" \
    "$database" "$password_clause" "$statements" | isql-fb -q -b 2>&1)"; then
    printf 'unexpected SQL error in:\n%s\n%s\n' "$statements" "$output" >&2
    return 1
  fi
  printf '%s\n' "$output" | sed -e 's/^ *//' -e 's/ *$//' -e 's/  */ /g' -e '/^$/d'
}

# Like sql, but the statements must fail: prints the error text.
sql_error() {
  local database="$1" statements="$2" password_clause="" output
  [ -z "$connect_password" ] || password_clause=" PASSWORD '$connect_password'"
  if output="$(printf "SET NAMES UTF8;\nCONNECT '%s' USER 'SYSDBA'%s;\n%s\nCOMMIT;\n" \
    "$database" "$password_clause" "$statements" | isql-fb -q -b 2>&1)"; then
    echo "(no error)"
  else
    printf '%s\n' "$output"
  fi
}

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" != "$3" ]; then
    failures=$((failures + 1))
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

# check_contains NAME TEXT ACTUAL: ACTUAL holds TEXT.
check_contains() {
  if [[ "$3" != *"$2"* ]]; then
    failures=$((failures + 1))
    printf 'FAILED: %s\n  expected to contain: %s\n  actual: %s\n' "$1" "$2" "$3"
  fi
}

# check_increasing NAME VALUES...: strictly increasing integers.
check_increasing() {
  local name="$1" previous="" value
  shift
  for value in "$@"; do
    if ! [[ "$value" =~ ^-?[0-9]+$ ]] || { [ -n "$previous" ] && [ "$value" -le "$previous" ]; }; then
      failures=$((failures + 1))
      printf 'FAILED: %s\n  not strictly increasing: %s\n' "$name" "$*"
      return
    fi
    previous="$value"
  done
}

finish() {
  if [ "$failures" -eq 0 ]; then
    echo "all checks passed"
    exit 0
  fi
  echo "$failures check(s) failed"
  exit 1
}
