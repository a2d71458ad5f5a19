#!/usr/bin/env bash
# Brings a site database made by an earlier create-database.sh up to the
# current schema: declarations and their numbers, the company's and the
# product's columns of a declaration's record, the outbox of background
# mail, the failed log-ins per account, the audit trail with the accounts'
# change counters, and the indexes of schema/tables.sql and declarations.sql
# that it lacks. Does nothing to a database that is up to date. It only adds,
# so the hosts of a server's database may keep running meanwhile.
#
#   upgrade-database.sh <database file>     embedded engine; the site must not be running
#   upgrade-database.sh <host:path>         through a Firebird server, as ISC_USER (default
#                                           SYSDBA) with the password in ISC_PASSWORD
#   upgrade-database.sh --config <syst_conf_control.ini>
#                                           the database, user and password the site's
#                                           configuration names
set -euo pipefail

scripts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)"
schema_dir="$scripts_dir/../schema"
# shellcheck source=lib/site-database.sh
source "$scripts_dir/lib/site-database.sh"

usage() {
  echo "uso: upgrade-database.sh <arquivo do banco | servidor:caminho> | --config <syst_conf_control.ini>" >&2
  exit 2
}

case "${1:-}" in
  "") usage ;;
  --config)
    [ $# -eq 2 ] || usage
    read_site_database "$2"
    database="$site_database"
    ;;
  *)
    [ $# -eq 1 ] || usage
    database="$1"
    site_database_user="${ISC_USER:-SYSDBA}"
    site_database_password="${ISC_PASSWORD:-}"
    ;;
esac

isql() {
  with_database_password isql-fb -q -b "$@" "$database"
}

# A count. The callers assign it first, so that a query that fails (a wrong
# password, say) stops the upgrade rather than reading as nothing missing.
query() {
  local answer
  answer="$(echo "$1" | isql)" || return 1
  tr -dc '0-9' <<<"$answer"
}

# Runs a schema script when the database lacks the table it makes.
add_table_if_missing() {
  local found
  found="$(query "select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = '$1';")"
  if [ "$found" = "0" ]; then
    echo "Atualizando o banco de dados $database: $2"
    isql -i "$schema_dir/$3"
  fi
}

add_table_if_missing CERT_DECLARACOES "declarações" declarations.sql

record="$(query "select count(*) from RDB\$RELATION_FIELDS where RDB\$RELATION_NAME = 'CERT_DECLARACOES'
  and RDB\$FIELD_NAME = 'RAZAO_SOCIAL';")"
if [ "$record" = "0" ]; then
  echo "Atualizando o banco de dados $database: registro das declarações"
  isql -i "$schema_dir/declaration-record.sql"
fi

add_table_if_missing FILA_EMAIL "fila de e-mails" outbox.sql

add_table_if_missing FALHAS_LOGIN "falhas de login" login_failures.sql

add_table_if_missing AUDITORIA "auditoria" audit.sql

# Each index of tables.sql and declarations.sql is one line: CREATE [DESCENDING] INDEX <name> ON ...;
# those of the declarations come after their table and its record's columns, added above.
missing=""
while IFS= read -r statement; do
  name="$(sed -E 's/^CREATE (DESCENDING )?INDEX ([A-Z0-9_]+) .*/\2/' <<<"$statement")"
  found="$(query "select count(*) from RDB\$INDICES where RDB\$INDEX_NAME = '$name';")"
  if [ "$found" = "0" ]; then
    missing+="$statement"$'\n'
  fi
done < <(grep -hE '^CREATE (DESCENDING )?INDEX [A-Z0-9_]+ ON ' "$schema_dir/tables.sql" "$schema_dir/declarations.sql")

if [ -n "$missing" ]; then
  echo "Atualizando o banco de dados $database: índices"
  printf '%sCOMMIT;\n' "$missing" | isql
fi
