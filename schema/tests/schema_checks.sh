#!/usr/bin/env bash
# Checks the database scripts and create-database.sh on fresh database files
# (embedded engine): the constraints, the key procedure, the questionnaire
# procedure, the initial data and the password handling.
#
#   schema_checks.sh <create-database.sh>
set -euo pipefail

create_database="$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/schema-checks.XXXXXX")"
trap 'rm -rf "$work"' EXIT

db="$work/checks.fdb"
output="$(ADMIN_PASSWORD=admin123 "$create_database" "$db")"

# --- create-database.sh ----------------------------------------------------

check "a given password is not printed" "" "$output"
check "ADMIN gets the password from ADMIN_PASSWORD" "admin123" \
  "$(sql "$db" "SELECT SENHA FROM USUARIOS WHERE SISTEMA = 6 AND EMPRESA = 1 AND LOGIN = 'ADMIN';")"

# The file wins over the environment; a Windows line end is not part of it.
printf 'Arquivo77\r\nsecond line\n' >"$work/password"
ADMIN_PASSWORD=admin123 "$create_database" "$work/from-file.fdb" \
  --admin-password-file "$work/password" >/dev/null
check "ADMIN gets the first line of the password file" "Arquivo77" \
  "$(sql "$work/from-file.fdb" "SELECT SENHA FROM USUARIOS WHERE LOGIN = 'ADMIN';")"

generated=()
for run in 1 2; do
  output="$(env -u ADMIN_PASSWORD "$create_database" "$work/generated$run.fdb")"
  if [[ "$output" =~ ^"Senha inicial do usuário ADMIN: "([A-Za-z0-9]{10})$ ]]; then
    generated+=("${BASH_REMATCH[1]}")
    check "the printed password is the stored one" "${BASH_REMATCH[1]}" \
      "$(sql "$work/generated$run.fdb" "SELECT SENHA FROM USUARIOS WHERE LOGIN = 'ADMIN';")"
  else
    check "a generated password is printed once" "Senha inicial do usuário ADMIN: <10 letters or digits>" "$output"
  fi
done
if [ ${#generated[@]} -eq 2 ] && [ "${generated[0]}" = "${generated[1]}" ]; then
  check "two generated passwords differ" "two passwords" "${generated[0]} twice"
fi

before="$(cksum <"$db")"
error="$(ADMIN_PASSWORD=other123 "$create_database" "$db" 2>&1 >/dev/null)" && status=0 || status=$?
check "an existing file is refused" "1" "$status"
check_contains "the refusal says why" "já existe" "$error"
check "an existing file is left as it was" "$before" "$(cksum <"$db")"

# Passwords that could change the statement, or that do not fit SENHA.
bad_passwords=("abc'de" "abc de" "abc;de12" "abcdefghijk" "abc" "" "senha%1")
for password in "${bad_passwords[@]}"; do
  status=0
  ADMIN_PASSWORD="$password" "$create_database" "$work/bad.fdb" >/dev/null 2>&1 || status=$?
  check "password [$password] is refused" "1" "$status"
  check "password [$password] leaves no file" "no file" "$([ -e "$work/bad.fdb" ] && echo file || echo "no file")"
done
check "refused runs leave no working folders" "" "$(find "$work" -name '.create-database.*')"

# --- initial data ----------------------------------------------------------

check "the staff account" "1 Administrador U 0 4" \
  "$(sql "$db" "SELECT U.CODIGO, U.NOME, U.TIPO, U.EMPRESAPADRAO, G.GRUPO
                  FROM USUARIOS U JOIN USUARIOS_GRUPO G
                    ON G.USUARIO = U.CODIGO AND G.SISTEMA = U.SISTEMA AND G.EMPRESA = U.EMPRESA
                 WHERE U.SISTEMA = 6 AND U.EMPRESA = 1 AND U.LOGIN = 'ADMIN';")"

# Read back through a UTF-8 connection: a script loaded with the wrong
# character set would come back garbled.
check "texts are stored as ISO 8859-1" "Declaração de conformidade 26" \
  "$(sql "$db" "SELECT DESCRICAO, OCTET_LENGTH(CAST(DESCRICAO AS VARCHAR(120) CHARACTER SET ISO8859_1))
                  FROM PERMISSOES WHERE SISTEMA = 6 AND CODIGO = 12;")"

check "the questionnaire has mandatory, NGS 2 and recommended requirements" "yes yes yes" \
  "$(sql "$db" "SELECT IIF(SUM(IIF(OBRIGATORIO = '1' AND NGS2 <> '1', 1, 0)) > 0, 'yes', 'no'),
                       IIF(SUM(IIF(NGS2 = '1', 1, 0)) > 0, 'yes', 'no'),
                       IIF(SUM(IIF(OBRIGATORIO <> '1' AND NGS2 <> '1', 1, 0)) > 0, 'yes', 'no')
                  FROM CERT_QUESTIONARIO;")"

# --- key procedure ---------------------------------------------------------

# Per counter: the highest key the initial data uses.
declare -A seeded_maximum=(
  [USUARIOS]="$(sql "$db" "SELECT COALESCE(MAX(CODIGO), 0) FROM USUARIOS;")"
  [GRUPOS]="$(sql "$db" "SELECT COALESCE(MAX(CODIGO), 0) FROM GRUPOS;")"
  [PRODUTOS]="$(sql "$db" "SELECT COALESCE(MAX(CODIGO), 0) FROM CERT_PRODUTOS;")"
)
declare -A last_key=()
for name in USUARIOS GRUPOS PRODUTOS; do
  # Three draws, one rolled back: a key handed out is never handed out again.
  mapfile -t keys < <(sql "$db" "
    EXECUTE PROCEDURE CERT_SP_GERA_CHAVE('$name');
    COMMIT;
    EXECUTE PROCEDURE CERT_SP_GERA_CHAVE('$name');
    ROLLBACK;
    EXECUTE PROCEDURE CERT_SP_GERA_CHAVE('$name');")
  # A later session continues from there.
  keys+=("$(sql "$db" "EXECUTE PROCEDURE CERT_SP_GERA_CHAVE('$name');")")
  check "$name: four keys drawn" "4" "${#keys[@]}"
  check_increasing "$name: keys increase, past the initial data" "${seeded_maximum[$name]}" "${keys[@]}"
  last_key[$name]="${keys[-1]}"
done

check_increasing "a lower-case name draws from the same counter" "${last_key[USUARIOS]}" \
  "$(sql "$db" "EXECUTE PROCEDURE CERT_SP_GERA_CHAVE('usuarios');")"

unknown_names=("'CLIENTES'" "'USUARIOS2'" "'USUARIOS; DELETE FROM USUARIOS'" "''" "NULL")
for name in "${unknown_names[@]}"; do
  check_contains "unknown counter $name is refused" "Contador de chaves desconhecido" \
    "$(sql_error "$db" "EXECUTE PROCEDURE CERT_SP_GERA_CHAVE($name);")"
done
check "nothing was deleted by a counter name" "1" \
  "$(sql "$db" "SELECT COUNT(*) FROM USUARIOS;")"

mapfile -t keys < <(sql "$db" "
  SELECT GEN_ID(ID_TRANSACAO, 1) FROM RDB\$DATABASE;
  SELECT GEN_ID(ID_TRANSACAO, 1) FROM RDB\$DATABASE;")
check_increasing "generator ID_TRANSACAO" "${keys[@]}"

# --- unique login per system and company -----------------------------------

# SISTEMA EMPRESA CODIGO LOGIN expected
login_cases=(
  "6 1 200 EMPRESA_A stored"
  "6 1 201 EMPRESA_A UQ_USUARIOS_LOGIN"
  "6 2 202 EMPRESA_A stored"
  "7 1 203 EMPRESA_A stored"
  "6 1 204 ADMIN UQ_USUARIOS_LOGIN"
  "6 1 205 EMPRESA_B stored"
)
for login_case in "${login_cases[@]}"; do
  read -r sistema empresa codigo login expected <<<"$login_case"
  result="$(sql_error "$db" "INSERT INTO USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO)
                             VALUES ($sistema, $empresa, $codigo, 'Teste', '$login', 'x', 'A');")"
  if [ "$expected" = stored ]; then
    check "login $login in system $sistema, company $empresa is stored" "(no error)" "$result"
  else
    check_contains "login $login in system $sistema, company $empresa is refused" "$expected" "$result"
  fi
done

# --- declaration numbers ---------------------------------------------------

check "several undeclared products" "(no error)" \
  "$(sql_error "$db" "INSERT INTO CERT_PRODUTOS (CODIGO, EMPRESA, NOME) VALUES (300, 200, 'A');
                      INSERT INTO CERT_PRODUTOS (CODIGO, EMPRESA, NOME) VALUES (301, 200, 'B');
                      INSERT INTO CERT_PRODUTOS (CODIGO, EMPRESA, NOME) VALUES (302, 205, 'C');
                      UPDATE CERT_PRODUTOS SET NUM_DECLARACAO = 1 WHERE CODIGO = 300;")"
check_contains "a declaration number is used once" "UQ_CERT_PRODUTOS_DECLARACAO" \
  "$(sql_error "$db" "UPDATE CERT_PRODUTOS SET NUM_DECLARACAO = 1 WHERE CODIGO = 301;")"
check "the next number is free" "(no error)" \
  "$(sql_error "$db" "UPDATE CERT_PRODUTOS SET NUM_DECLARACAO = 2 WHERE CODIGO = 301;")"

# --- questionnaire rows ----------------------------------------------------

requirements="$(sql "$db" "SELECT COUNT(*) FROM CERT_QUESTIONARIO;")"
# rows, distinct requirements, unanswered, requirements missing
questionnaire_of() {
  sql "$db" "SELECT COUNT(*), COUNT(DISTINCT QP.QUESTAO), COALESCE(SUM(IIF(QP.RESPOSTA IS NULL, 1, 0)), 0),
                    (SELECT COUNT(*) FROM CERT_QUESTIONARIO Q WHERE NOT EXISTS
                       (SELECT 1 FROM CERT_QUEST_PRODUTOS X WHERE X.PRODUTO = $1 AND X.QUESTAO = Q.CODIGO))
               FROM CERT_QUEST_PRODUTOS QP WHERE QP.PRODUTO = $1;"
}
sql "$db" "EXECUTE PROCEDURE GERA_QUESTIONARIO(300);" >/dev/null
check "one unanswered row per requirement" "$requirements $requirements $requirements 0" "$(questionnaire_of 300)"
sql "$db" "EXECUTE PROCEDURE GERA_QUESTIONARIO(300);" >/dev/null
check "a second call adds nothing" "$requirements $requirements $requirements 0" "$(questionnaire_of 300)"
check "other products get no rows" "0 0 0 $requirements" "$(questionnaire_of 301)"

# A requirement added later reaches the product; answers stay as they are.
sql "$db" "UPDATE CERT_QUEST_PRODUTOS SET RESPOSTA = '1' WHERE PRODUTO = 300 AND QUESTAO = 1;
           INSERT INTO CERT_QUESTIONARIO (CODIGO, REQUISITO, OBRIGATORIO, NGS2) VALUES (999, 'Novo requisito', '1', '0');
           EXECUTE PROCEDURE GERA_QUESTIONARIO(300);" >/dev/null
check "a new requirement is added once" \
  "$((requirements + 1)) $((requirements + 1)) $requirements 0" "$(questionnaire_of 300)"
check "an answer survives a later call" "1" \
  "$(sql "$db" "SELECT RESPOSTA FROM CERT_QUEST_PRODUTOS WHERE PRODUTO = 300 AND QUESTAO = 1;")"

# --- permissions of the initial groups --------------------------------------

permissions_of() {
  sql "$db" "select grupos_permissao.permissao as permissao from grupos_permissao, usuarios_grupo, versao_permissao
             where versao_permissao.versao=1
             and versao_permissao.sistema=6
             and usuarios_grupo.usuario=$1
             and usuarios_grupo.empresa=1
             and grupos_permissao.grupo=usuarios_grupo.grupo
             and grupos_permissao.permissao=versao_permissao.permissao
             and grupos_permissao.sistema=versao_permissao.sistema;" | sort -n | paste -sd ' '
}
# user group expected permissions
permission_cases=(
  "200 1 10 11 12"
  "201 2 10"
  "202 3 10"
  "1 4 8 9 11"
)
for permission_case in "${permission_cases[@]}"; do
  read -r user group expected <<<"$permission_case"
  [ "$user" = 1 ] ||
    sql "$db" "INSERT INTO USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) VALUES ($user, $group, 6, 1);" >/dev/null
  check "permissions of a user in group $group" "$expected" "$(permissions_of "$user")"
done

# --- access tokens ---------------------------------------------------------

token="1234567890123456789012345678901234567890"
check "a 40-digit token is kept whole" "$token" \
  "$(sql "$db" "INSERT INTO CERT_ACESSOS (ID, IP, USUARIO, TEMPO) VALUES ('$token', '10', 200, '02/19/2004 14:05:09');
                SELECT ID FROM CERT_ACESSOS WHERE USUARIO = 200;")"
check_contains "a user has one token at a time" "UQ_CERT_ACESSOS_USUARIO" \
  "$(sql_error "$db" "INSERT INTO CERT_ACESSOS (ID, IP, USUARIO, TEMPO) VALUES ('42', '10', 200, CURRENT_TIMESTAMP);")"

finish
