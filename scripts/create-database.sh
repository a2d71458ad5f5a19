#!/usr/bin/env bash
# Creates a new, empty site database (tables, procedures, initial data) with
# the embedded Firebird engine: no server is needed.
#
#   create-database.sh <database file> [--admin-password-file FILE]
#
# The password of the staff account ADMIN comes from FILE (its first line),
# else from the environment variable ADMIN_PASSWORD; without either a random
# one is generated and printed once. It must be 6 to 10 letters or digits.
# An existing file is never overwritten.
set -euo pipefail

schema_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../schema" && pwd -P)"

fail() {
  echo "create-database: $*" >&2
  exit 1
}

usage() {
  echo "uso: create-database.sh <arquivo do banco> [--admin-password-file ARQUIVO]" >&2
  exit 2
}

database=""
password_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --admin-password-file)
      [ $# -ge 2 ] || usage
      password_file="$2"
      shift 2
      ;;
    -*) usage ;;
    *)
      [ -z "$database" ] || usage
      database="$1"
      shift
      ;;
  esac
done
[ -n "$database" ] || usage

# Text inside single quotes of an SQL statement.
sql_quote() {
  printf "'%s'" "${1//\'/\'\'}"
}

# A colon would make Firebird read the name as server:path, a line break
# would end the statement.
case "$database" in
  *:* | *$'\n'* | *$'\r'*) fail "nome de arquivo inválido: $database" ;;
esac
target_dir="$(cd "$(dirname "$database")" 2>/dev/null && pwd -P)" ||
  fail "a pasta de $database não existe"
# An absolute path: a bare name could match an alias of the server's
# configuration.
target="$target_dir/$(basename "$database")"
[ ! -e "$target" ] || fail "$target já existe; não será sobrescrito"

generated=false
if [ -n "$password_file" ]; then
  [ -r "$password_file" ] || fail "não foi possível ler $password_file"
  password=""
  IFS= read -r password <"$password_file" || [ -n "$password" ]
  password="${password%$'\r'}"
elif [ -n "${ADMIN_PASSWORD+set}" ]; then
  password="$ADMIN_PASSWORD"
else
  password=""
  while [ ${#password} -lt 10 ]; do
    chunk="$(head -c 256 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')"
    password="$password$chunk"
  done
  password="${password:0:10}"
  generated=true
fi
# Letters and digits only, so the password cannot change the statement it
# goes into; at most 10, the width of USUARIOS.SENHA.
[[ "$password" =~ ^[A-Za-z0-9]{6,10}$ ]] ||
  fail "a senha do ADMIN deve ter de 6 a 10 letras ou dígitos"

# Built under a temporary name and linked into place at the end, so an
# interrupted run leaves no half-built database and an existing file is
# never replaced, even by a concurrent run.
work_dir="$(mktemp -d "$target_dir/.create-database.XXXXXX")"
trap 'rm -rf "$work_dir"' EXIT
building="$work_dir/database.fdb"

{
  echo "SET NAMES UTF8;"
  echo "SET SQL DIALECT 3;"
  echo "CREATE DATABASE $(sql_quote "$building") USER 'SYSDBA'" \
    "PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;"
  for script in tables.sql procedures.sql declarations.sql outbox.sql login_failures.sql audit.sql seed.sql; do
    echo "INPUT $(sql_quote "$schema_dir/$script");"
  done
  echo "UPDATE USUARIOS SET SENHA = '$password'" \
    "WHERE SISTEMA = 6 AND EMPRESA = 1 AND LOGIN = 'ADMIN';"
  echo "COMMIT;"
} | isql-fb -q -b >&2 || fail "falha ao carregar o esquema"

ln "$building" "$target" 2>/dev/null || fail "$target já existe; não será sobrescrito"

if [ "$generated" = true ]; then
  echo "Senha inicial do usuário ADMIN: $password"
fi
