/*
 * Each function runs one statement where its caller says and keeps nothing in between.
 * InsertAccessToken only adds a row, so holding a user to one token takes a DeleteAccessTokens
 * before it. The caller supplies the time a token is stamped with, but its age is measured on the
 * database's clock.
 */
#include "data/AccessTokens.h"

#include "data/RowValues.h"

using namespace row_values;

void DeleteAccessTokens(database::Executor on, std::int32_t usuario) {
    on.Execute("Delete From CERT_ACESSOS where Usuario=?", {std::int64_t{usuario}});
}

void InsertAccessToken(database::Executor on, const std::string& token, const std::string& ip,
                       std::int32_t usuario, const std::string& moment) {
    on.Execute("Insert into CERT_ACESSOS (ID, IP, USUARIO, TEMPO) values (?, ?, ?, cast(? as varchar(19)))",
               {token, ip, std::int64_t{usuario}, moment});
}

std::optional<std::string> LiveAccessToken(database::Executor on, std::int32_t usuario,
                                           std::chrono::minutes validity) {
    // The minutes go in negated: a validity of 30 becomes -30, and a TEMPO exactly thirty minutes
    // old still passes.
    const auto result = on.Execute(
        "select ID from CERT_ACESSOS where USUARIO = ? and TEMPO >= dateadd(? minute to localtimestamp)",
        {std::int64_t{usuario}, std::int64_t{-validity.count()}});
    if (result.Rows.empty()) return std::nullopt;
    return Trimmed(result.Rows.front()[0]);
}

std::optional<QuestionnaireAccess> FindQuestionnaireAccess(database::Executor on, std::int32_t produto,
                                                           const std::string& token,
                                                           std::chrono::minutes validity) {
    // The conditions on U stand in its join: in the where they would drop the token of a company,
    // which may match no such account. A null TIPO gives no access through the account.
    const auto result = on.Execute(
        "select P.CODIGO, E.RAZAO_SOCIAL, P.NOME, P.NGS from CERT_ACESSOS A "
        "join CERT_PRODUTOS P on P.CODIGO = ? "
        "left join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA "
        "left join USUARIOS U on U.CODIGO = A.USUARIO and U.SISTEMA = ? and U.EMPRESA = ? "
        "where A.ID = ? and A.TEMPO >= dateadd(? minute to localtimestamp) "
        "and (P.EMPRESA = A.USUARIO or (U.CODIGO is not null and U.TIPO <> 'A'))",
        {std::int64_t{produto}, Sistema(), Empresa(), token, std::int64_t{-validity.count()}});
    if (result.Rows.empty()) return std::nullopt;
    const auto& row = result.Rows.front();
    return QuestionnaireAccess{Trimmed(row[1]), Trimmed(row[2]), Trimmed(row[3])};
}
