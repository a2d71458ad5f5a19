#!/usr/bin/env bash
# upgrade-database.sh on a database of the tests' Firebird server: an older
# database (without the mail queue, the failed log-ins, an index and the company's
# and product's columns of the declarations' record) gets what it lacks, once,
# named as host:path with the password in ISC_PASSWORD or through the site's
# configuration; a wrong password stops it with an error and changes nothing.
#
#   upgrade_database_checks.sh <template database> <scramble-password> <database-settings>
#
# Needs FIREBIRD_TEST_SERVER and FIREBIRD_TEST_PASSWORD (scripts/firebird-server.sh
# start); without them it exits with 77 (skipped).
set -euo pipefail
template="${1:?uso: upgrade_database_checks.sh <banco modelo> <scramble-password> <database-settings>}"
scramble="$2"
export DATABASE_SETTINGS="$3"
project="$(cd "$(dirname "$0")/../.." && pwd -P)"
upgrade="$project/scripts/upgrade-database.sh"
source "$project/schema/tests/lib.sh"

require_test_server

work="$(mktemp -d "${TMPDIR:-/tmp}/upgrade-checks.XXXXXX")"
file="${FIREBIRD_TEST_SERVER#*:}/$(basename "$work").fdb"
db="${FIREBIRD_TEST_SERVER%%:*}:$file"
trap 'rm -rf "$work" "$file"' EXIT
install -m 0660 -o firebird -g firebird "$template" "$file"

sql "$db" "DROP INDEX IX_USUARIOS_EMAIL; DROP TABLE FILA_EMAIL; DROP SEQUENCE GEN_FILA_EMAIL;
DROP TABLE FALHAS_LOGIN;" >/dev/null
# A declaration recorded before its record held the company and the product (and the public list's
# index on them).
sql "$db" "DROP INDEX IX_CERT_DECLARACOES_LISTA;
  ALTER TABLE CERT_DECLARACOES DROP RAZAO_SOCIAL, DROP CNPJ, DROP CIDADE, DROP UF, DROP NOME, DROP VERSAO,
  DROP AMBIENTE, DROP PUBLICACAO, DROP DATA_PUBLICACAO, DROP COMPLETADA_EM;
  COMMIT;
  INSERT INTO CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, LOGIN, SENHA)
    VALUES (200, 'Clínica Antiga Ltda', '12.345.678/0001-90', 'Recife', 'PE', 'ANTIGA', 'a1');
  INSERT INTO CERT_PRODUTOS (CODIGO, EMPRESA, NOME, VERSAO, AMBIENTE, STATUS, NUM_DECLARACAO, AUTENTICACAO,
      DATA_DECLARACAO, AUTORIZADO1)
    VALUES (500, 200, 'Prontuário', '1.0', 'Web', '1', 1, '{A}', '2026-01-01 10:00:00', '1');
  INSERT INTO CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, RESPOSTAS, IMPRESSAO)
    VALUES (1, 500, '{A}', '2026-01-01 10:00:00', '1', '', 'antiga');" >/dev/null
record="select NUM_DECLARACAO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, NOME, VERSAO, AMBIENTE, IMPRESSAO,
  iif(COMPLETADA_EM is null, 'inteira', 'completada') from CERT_DECLARACOES;"
lacks="select (select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'FILA_EMAIL')
  || ' ' || (select count(*) from RDB\$INDICES where RDB\$INDEX_NAME = 'IX_USUARIOS_EMAIL')
  || ' ' || (select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'FALHAS_LOGIN') from RDB\$DATABASE;"
check "the older database lacks them" "0 0 0" "$(sql "$db" "$lacks")"

status=0
output="$(ISC_PASSWORD=wrong bash "$upgrade" "$db" 2>&1)" || status=$?
check "a wrong password fails" "1" "$status"
check_contains "and says why" "Your user name and password are not defined" "$output"
check "and nothing changed" "0 0 0" "$(sql "$db" "$lacks")"

output="$(ISC_PASSWORD="$FIREBIRD_TEST_PASSWORD" bash "$upgrade" "$db")"
check_contains "host:path: the mail queue is added" "fila de e-mails" "$output"
check_contains "host:path: the index is added" "índices" "$output"
check_contains "host:path: the failed log-ins are added" "falhas de login" "$output"
check "all are there" "1 1 1" "$(sql "$db" "$lacks")"
check_contains "host:path: the declarations' record is completed" "registro das declarações" "$output"
check "the record made before holds the company and the product as they are, its fingerprint kept" \
  "1 Clínica Antiga Ltda 12.345.678/0001-90 Recife PE Prontuário 1.0 Web antiga completada" "$(sql "$db" "$record")"
check "the public list's index is added with the record's columns" "1" \
  "$(sql "$db" "select count(*) from RDB\$INDICES where RDB\$INDEX_NAME = 'IX_CERT_DECLARACOES_LISTA';")"
sql "$db" "UPDATE CERT_PRODUTOS SET NOME = 'Renomeado' WHERE CODIGO = 500;" >/dev/null

# The site's configuration names the database, the user and the scrambled password.
mkdir "$work/site"
printf '[Config]\nBD="%s"\nUsuario=SYSDBA\nPassword=\n' "$db" >"$work/site/syst_conf_control.ini"
printf '%s\n' "$FIREBIRD_TEST_PASSWORD" | "$scramble" "$work/site/syst_conf_control.ini"
check "through the configuration, an up-to-date database is left alone" "" \
  "$(env -u ISC_PASSWORD bash "$upgrade" --config "$work/site/syst_conf_control.ini")"
sql "$db" "DROP INDEX IX_USUARIOS_EMAIL;" >/dev/null
check_contains "through the configuration, the index is added" "índices" \
  "$(env -u ISC_PASSWORD bash "$upgrade" --config "$work/site/syst_conf_control.ini")"
check "it is there" "1 1 1" "$(sql "$db" "$lacks")"
check "the record is completed once" \
  "1 Clínica Antiga Ltda 12.345.678/0001-90 Recife PE Prontuário 1.0 Web antiga completada" "$(sql "$db" "$record")"

finish
