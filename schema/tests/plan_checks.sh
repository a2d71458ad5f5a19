#!/usr/bin/env bash
# Checks that the queries the pages run on tables that grow with accounts,
# companies and products find their rows through an index: the engine's plan
# of each (isql-fb SET PLANONLY) names no such table NATURAL, and the queries
# by a column the keys do not lead with use the index made for them. Also
# checks that upgrade-database.sh adds missing indexes to an older database.
# Lists of every product read all of them by design and are left out, and so is
# the staff list's count, which counts them all; its pages are read through the index of their order,
# and its search counts the names before it through that index, the companies hashed (read whole).
#
#   plan_checks.sh <create-database.sh> <upgrade-database.sh>
set -euo pipefail

create_database="$1"
upgrade_database="$2"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/plan-checks.XXXXXX")"
trap 'rm -rf "$work"' EXIT

growing="USUARIOS USUARIOS_GRUPO CERT_EMPRESAS CERT_AUDITORES CERT_CONSULTORES CERT_PRODUTOS
CERT_QUEST_PRODUTOS CERT_ACESSOS CERT_DECLARACOES FALHAS_LOGIN AUDITORIA USUARIOS_ALTERACOES FILA_EMAIL"

# name | query (parameters as ?) | index its plan must use, or empty
queries=(
  "log-in permissions|select grupos_permissao.permissao as permissao from grupos_permissao, usuarios_grupo, versao_permissao where versao_permissao.versao=? and versao_permissao.sistema=? and usuarios_grupo.usuario=? and usuarios_grupo.empresa=? and grupos_permissao.grupo=usuarios_grupo.grupo and grupos_permissao.permissao=versao_permissao.permissao and grupos_permissao.sistema=versao_permissao.sistema|IX_USUARIOS_GRUPO_USUARIO"
  "log-in account|select Codigo, Nome, Login, Email, Senha, Tipo from Usuarios where Login=? and Empresa=? and Sistema=?|UQ_USUARIOS_LOGIN"
  "log-in failures|select FALHAS, ULTIMA, cast(datediff(millisecond from ULTIMA to current_timestamp) as bigint) from FALHAS_LOGIN where SISTEMA=? and EMPRESA=? and USUARIO=?|PK_FALHAS_LOGIN"
  "log-in failure counted|update FALHAS_LOGIN set FALHAS=?, ULTIMA=current_timestamp where SISTEMA=? and EMPRESA=? and USUARIO=? and FALHAS=? and ULTIMA=?|PK_FALHAS_LOGIN"
  "log-in failures forgotten|delete from FALHAS_LOGIN where SISTEMA=? and EMPRESA=? and USUARIO=?|PK_FALHAS_LOGIN"
  "log-in groups|select GRUPO from USUARIOS_GRUPO where Usuario=? and Sistema=? and Empresa=?|"
  "password e-mail by address|select LOGIN, SENHA, NOME, EMAIL from USUARIOS where EMAIL=? and EMPRESA=? and SISTEMA=?|IX_USUARIOS_EMAIL"
  "password e-mail by login|select LOGIN, SENHA, NOME, EMAIL from USUARIOS where LOGIN=? and EMPRESA=? and SISTEMA=?|UQ_USUARIOS_LOGIN"
  "login taken|select LOGIN from USUARIOS where LOGIN=? and SISTEMA=? and EMPRESA=? and CODIGO<>?|UQ_USUARIOS_LOGIN"
  "own account|Select Codigo, Nome, Login, Senha from Usuarios where Usuarios.Codigo=? and Usuarios.Empresa=? and Usuarios.Sistema=?|PK_USUARIOS"
  "account update|update USUARIOS set SENHA=? where CODIGO=? and EMPRESA=? and SISTEMA=?|PK_USUARIOS"
  "company update|update CERT_EMPRESAS set SENHA=? where CODIGO=?|PK_CERT_EMPRESAS"
  "auditor update|update CERT_AUDITORES set SENHA=? where CODIGO=?|PK_CERT_AUDITORES"
  "consultant update|update CERT_CONSULTORES set SENHA=? where CODIGO=?|PK_CERT_CONSULTORES"
  "user's groups|select * from USUARIOS_GRUPO WHERE USUARIO=? AND SISTEMA=? AND EMPRESA=?|"
  "company|select * from CERT_EMPRESAS where codigo=?|PK_CERT_EMPRESAS"
  "auditor|select * from CERT_AUDITORES where codigo=?|PK_CERT_AUDITORES"
  "consultant|select * from CERT_CONSULTORES where codigo=?|PK_CERT_CONSULTORES"
  "company's products|select * from CERT_PRODUTOS where EMPRESA=?|IX_CERT_PRODUTOS_EMPRESA"
  "questionnaire exists|Select Produto from CERT_QUEST_PRODUTOS where Produto=?|PK_CERT_QUEST_PRODUTOS"
  "questionnaire answers|Select QP.Resposta, Q.REQUISITO, Q.OBRIGATORIO, Q.NGS2, QP.QUESTAO from CERT_QUEST_PRODUTOS QP Left Join CERT_QUESTIONARIO Q on (Q.CODIGO=QP.QUESTAO) where QP.PRODUTO=? order by QP.QUESTAO|PK_CERT_QUEST_PRODUTOS"
  "answer update|update CERT_QUEST_PRODUTOS set RESPOSTA = ? where PRODUTO = ? and QUESTAO = ?|PK_CERT_QUEST_PRODUTOS"
  "token replaced|Delete From CERT_ACESSOS where Usuario=?|UQ_CERT_ACESSOS_USUARIO"
  "token access|select P.CODIGO, E.RAZAO_SOCIAL, P.NOME, P.NGS from CERT_ACESSOS A join CERT_PRODUTOS P on P.CODIGO = ? left join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA left join USUARIOS U on U.CODIGO = A.USUARIO and U.SISTEMA = 6 and U.EMPRESA = ? where A.ID = ? and A.TEMPO >= dateadd(? minute to localtimestamp) and (P.EMPRESA = A.USUARIO or (U.CODIGO is not null and U.TIPO <> 'A'))|PK_CERT_ACESSOS"
  "token still live|select ID from CERT_ACESSOS where USUARIO = ? and TEMPO >= dateadd(? minute to localtimestamp)|UQ_CERT_ACESSOS_USUARIO"
  "product now|select P.EMPRESA, E.RAZAO_SOCIAL, E.CNPJ, E.CIDADE, E.UF, P.NOME, P.VERSAO, P.AMBIENTE, P.STATUS, P.AUTORIZADO1, P.NUM_DECLARACAO from CERT_PRODUTOS P left join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA where P.CODIGO = ?|PK_CERT_PRODUTOS"
  "product's company account|select U.NOME, U.EMAIL from CERT_PRODUTOS P join USUARIOS U on U.CODIGO = P.EMPRESA and U.SISTEMA = ? and U.EMPRESA = ? where P.CODIGO = ?|PK_CERT_PRODUTOS"
  "declaration by number|select NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, RESPOSTAS, IMPRESSAO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, NOME, VERSAO, AMBIENTE, PUBLICACAO, COMPLETADA_EM from CERT_DECLARACOES where NUM_DECLARACAO=?|PK_CERT_DECLARACOES"
  "product's last declaration|select max(NUM_DECLARACAO) from CERT_DECLARACOES where PRODUTO=?|IX_CERT_DECLARACOES_PRODUTO"
  "publication noted|update CERT_DECLARACOES set PUBLICACAO = ?, DATA_PUBLICACAO = localtimestamp where NUM_DECLARACAO = ?|PK_CERT_DECLARACOES"
  "account's change counter, each request|select A.CONTADOR from USUARIOS U left join USUARIOS_ALTERACOES A on A.SISTEMA=U.SISTEMA and A.EMPRESA=U.EMPRESA and A.USUARIO=U.CODIGO where U.SISTEMA=? and U.EMPRESA=? and U.CODIGO=?|PK_USUARIOS_ALTERACOES"
  "group's members|select UG.USUARIO, U.LOGIN from USUARIOS_GRUPO UG left join USUARIOS U on U.SISTEMA=UG.SISTEMA and U.EMPRESA=UG.EMPRESA and U.CODIGO=UG.USUARIO where UG.SISTEMA=? and UG.EMPRESA=? and UG.GRUPO=? order by UG.USUARIO|"
  "group's memberships deleted|delete from USUARIOS_GRUPO where SISTEMA=? and EMPRESA=? and GRUPO=?|"
  "holders of a right|select distinct UG.USUARIO from GRUPOS_PERMISSAO GP join VERSAO_PERMISSAO VP on VP.PERMISSAO=GP.PERMISSAO and VP.SISTEMA=GP.SISTEMA join USUARIOS_GRUPO UG on UG.SISTEMA=? and UG.EMPRESA=? and UG.GRUPO=GP.GRUPO join USUARIOS U on U.SISTEMA=UG.SISTEMA and U.EMPRESA=UG.EMPRESA and U.CODIGO=UG.USUARIO where GP.PERMISSAO=? and VP.VERSAO=? and VP.SISTEMA=? order by 1|IX_USUARIOS_GRUPO_GRUPO"
  "staff list page|select E.RAZAO_SOCIAL, P.NOME, P.CODIGO, P.STATUS, P.AUTORIZADO1 from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA order by P.NOME collate PT_BR rows ? to ?|IX_CERT_PRODUTOS_NOME"
  "staff list search|select (select count(*) from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA where P.NOME collate PT_BR < cast(? as varchar(4000) character set ISO8859_1) collate PT_BR PLAN HASH (P INDEX (IX_CERT_PRODUTOS_NOME), E NATURAL)) + (select count(*) from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA where P.NOME collate PT_BR is null) from RDB\$DATABASE|IX_CERT_PRODUTOS_NOME"
  "staff list equal names|select count(*) from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA where P.NOME collate PT_BR = cast(? as varchar(4000) character set ISO8859_1) collate PT_BR|IX_CERT_PRODUTOS_NOME"
  "staff list product|select P.NOME from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA where P.CODIGO = ?|PK_CERT_PRODUTOS"
  "public list page|select D.RAZAO_SOCIAL, D.NOME, D.VERSAO, D.NGS, D.NUM_DECLARACAO, D.AUTENTICACAO, D.DATA_DECLARACAO from CERT_DECLARACOES D left join CERT_PRODUTOS P on P.NUM_DECLARACAO = D.NUM_DECLARACAO and P.CODIGO = D.PRODUTO where P.STATUS = '1' and P.AUTORIZADO1 = '1' order by D.RAZAO_SOCIAL, D.NOME, D.NUM_DECLARACAO rows ? to ?|IX_CERT_DECLARACOES_LISTA"
  "public list part after a company|select D.RAZAO_SOCIAL, D.NOME, D.VERSAO, D.NGS, D.NUM_DECLARACAO, D.AUTENTICACAO, D.DATA_DECLARACAO from CERT_DECLARACOES D left join CERT_PRODUTOS P on P.NUM_DECLARACAO = D.NUM_DECLARACAO and P.CODIGO = D.PRODUTO where P.STATUS = '1' and P.AUTORIZADO1 = '1' and D.RAZAO_SOCIAL > ? order by D.RAZAO_SOCIAL, D.NOME, D.NUM_DECLARACAO rows ? to ?|IX_CERT_DECLARACOES_LISTA"
  "public list part of a company|select D.RAZAO_SOCIAL, D.NOME, D.VERSAO, D.NGS, D.NUM_DECLARACAO, D.AUTENTICACAO, D.DATA_DECLARACAO from CERT_DECLARACOES D left join CERT_PRODUTOS P on P.NUM_DECLARACAO = D.NUM_DECLARACAO and P.CODIGO = D.PRODUTO where P.STATUS = '1' and P.AUTORIZADO1 = '1' and D.RAZAO_SOCIAL = ? order by D.RAZAO_SOCIAL, D.NOME, D.NUM_DECLARACAO rows ? to ?|IX_CERT_DECLARACOES_LISTA"
  "mails due|select CODIGO, TENTATIVAS, FORMATO, NOME_REMETENTE, NOME_DESTINATARIO, EMAIL_DESTINATARIO, COPIAS, ASSUNTO, CORPO, cast(datediff(millisecond from CRIADO to current_timestamp) as bigint), PROXIMA_TENTATIVA from FILA_EMAIL where SITUACAO='P' and PROXIMA_TENTATIVA <= current_timestamp order by CODIGO|IX_FILA_EMAIL_PENDENTES"
  "mail claimed|update FILA_EMAIL set PROXIMA_TENTATIVA=dateadd(cast(? as bigint) millisecond to current_timestamp) where CODIGO=? and SITUACAO='P' and PROXIMA_TENTATIVA=?|PK_FILA_EMAIL"
  "audit, newest|select MOMENTO, LOGIN, ENDERECO, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA where SISTEMA=? and EMPRESA=? order by SISTEMA desc, EMPRESA desc, CODIGO desc rows ? to ?|IX_AUDITORIA_RECENTES"
  "audit of an account|select MOMENTO, LOGIN, ENDERECO, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA where SISTEMA=? and EMPRESA=? and LOGIN=? and TIPO=? order by SISTEMA desc, EMPRESA desc, LOGIN desc, CODIGO desc rows ? to ?|IX_AUDITORIA_CONTA"
  "audit of a kind|select MOMENTO, LOGIN, ENDERECO, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA where SISTEMA=? and EMPRESA=? and TIPO=? order by SISTEMA desc, EMPRESA desc, TIPO desc, CODIGO desc rows ? to ?|IX_AUDITORIA_TIPO"
)

plan() {
  printf "CONNECT '%s' USER 'SYSDBA';\nSET PLANONLY ON;\n%s;\n" "$1" "$2" | isql-fb -q -b 2>&1 | grep -E '^PLAN' || true
}

check_plans() {
  local database="$1" entry name statement index shown table
  for entry in "${queries[@]}"; do
    IFS='|' read -r name statement index <<<"$entry"
    shown="$(plan "$database" "$statement")"
    check_contains "$name: has a plan" "PLAN" "$shown"
    for table in $growing; do
      if [[ "$shown" =~ (^|[^A-Z_])${table}\ NATURAL ]]; then
        failures=$((failures + 1))
        printf 'FAILED: %s reads all of %s\n  plan: %s\n' "$name" "$table" "$shown"
      fi
    done
    [ -z "$index" ] || check_contains "$name: uses $index" "$index" "$shown"
  done
}

db="$work/plans.fdb"
ADMIN_PASSWORD=admin123 "$create_database" "$db" >/dev/null
check_plans "$db"

# A database made before the indexes and the audit trail, with accounts in it,
# gets them from the upgrade, once.
sql "$db" "DROP INDEX IX_USUARIOS_GRUPO_USUARIO; DROP INDEX IX_USUARIOS_EMAIL; DROP INDEX IX_USUARIOS_GRUPO_GRUPO;
  DROP INDEX IX_CERT_PRODUTOS_NOME; DROP INDEX IX_CERT_DECLARACOES_LISTA;
  DROP TABLE AUDITORIA; DROP SEQUENCE GEN_AUDITORIA; DROP TABLE USUARIOS_ALTERACOES;
  DROP SEQUENCE GEN_USUARIOS_ALTERACOES;" >/dev/null
accounts=""
for code in $(seq 100 160); do
  accounts+="INSERT INTO USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO)
    VALUES (6, 1, $code, 'Conta $code', 'CONTA$code', 'senha1', 'conta$code@example.com', 'E');
  INSERT INTO USUARIOS_GRUPO (SISTEMA, EMPRESA, USUARIO, GRUPO) VALUES (6, 1, $code, $((1 + code % 3)));
"
done
sql "$db" "$accounts" >/dev/null
IFS='|' read -r _ permissions _ <<<"${queries[0]}"
check_contains "without its index the log-in reads every membership" "USUARIOS_GRUPO NATURAL" \
  "$(plan "$db" "$permissions")"
upgraded="$("$upgrade_database" "$db")"
check_contains "the upgrade says what it adds" "índices" "$upgraded"
check_contains "the upgrade adds the audit trail" "auditoria" "$upgraded"
check_plans "$db"
check "a second upgrade changes nothing" "" "$("$upgrade_database" "$db")"

finish
