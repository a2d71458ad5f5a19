#include "data/Permissions.h"

#include "data/RowValues.h"

using namespace row_values;

namespace {

std::map<std::int64_t, std::string> NamesOf(const database::StatementResult& result) {
    std::map<std::int64_t, std::string> names;
    for (const auto& row : result.Rows)
        if (!database::IsNull(row.at(0))) names.emplace(Integer(row[0]), Text(row.at(1)));
    return names;
}

}  // namespace

std::vector<std::int32_t> GrantedPermissions(database::Executor on, std::int32_t usuario, int edicao) {
    const auto result = on.Execute(
        "select grupos_permissao.permissao as permissao from grupos_permissao, usuarios_grupo, "
        "versao_permissao\n"
        "where versao_permissao.versao=?\n"
        "and versao_permissao.sistema=?\n"
        "and usuarios_grupo.usuario=?\n"
        "and usuarios_grupo.empresa=?\n"
        "and grupos_permissao.grupo=usuarios_grupo.grupo\n"
        "and grupos_permissao.permissao=versao_permissao.permissao\n"
        "and grupos_permissao.sistema=versao_permissao.sistema",
        {std::int64_t{edicao}, Sistema(), std::int64_t{usuario}, Empresa()});
    std::vector<std::int32_t> codes;
    for (const auto& row : result.Rows) codes.push_back(static_cast<std::int32_t>(Integer(row[0])));
    return codes;
}

std::map<std::int64_t, std::string> GroupNames(database::Executor on) {
    return NamesOf(on.Execute("select CODIGO, DESCRICAO from GRUPOS where SISTEMA=? and EMPRESA=?",
                              {Sistema(), Empresa()}));
}

std::map<std::int64_t, std::string> PermissionNames(database::Executor on) {
    return NamesOf(on.Execute("select CODIGO, DESCRICAO from PERMISSOES where SISTEMA=?", {Sistema()}));
}
