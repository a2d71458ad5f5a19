#!/usr/bin/env bash
# Brings a site database made by an earlier create-database.sh up to the
# current schema (embedded engine; the site must not be running):
# declarations and their numbers, the outbox of background mail, and the
# indexes of schema/tables.sql that it lacks. Does nothing to a database that is up to date.
#
#   upgrade-database.sh <database file>
set -euo pipefail

schema_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../schema" && pwd -P)"
database="${1:?uso: upgrade-database.sh <arquivo do banco>}"

query() {
  echo "$1" | isql-fb -q -b -user SYSDBA "$database" | tr -dc '0-9'
}

if [ "$(query "select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'CERT_DECLARACOES';")" = "0" ]; then
  echo "Atualizando o banco de dados $database: declarações"
  isql-fb -q -b -user SYSDBA -i "$schema_dir/declarations.sql" "$database"
fi

if [ "$(query "select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'FILA_EMAIL';")" = "0" ]; then
  echo "Atualizando o banco de dados $database: fila de e-mails"
  isql-fb -q -b -user SYSDBA -i "$schema_dir/outbox.sql" "$database"
fi

# Each index of tables.sql is one line: CREATE [DESCENDING] INDEX <name> ON ...;
missing=""
while IFS= read -r statement; do
  name="$(sed -E 's/^CREATE (DESCENDING )?INDEX ([A-Z0-9_]+) .*/\2/' <<<"$statement")"
  if [ "$(query "select count(*) from RDB\$INDICES where RDB\$INDEX_NAME = '$name';")" = "0" ]; then
    missing+="$statement"$'\n'
  fi
done < <(grep -E '^CREATE (DESCENDING )?INDEX [A-Z0-9_]+ ON ' "$schema_dir/tables.sql")

if [ -n "$missing" ]; then
  echo "Atualizando o banco de dados $database: índices"
  printf '%sCOMMIT;\n' "$missing" | isql-fb -q -b -user SYSDBA "$database"
fi
