/*
 * Reads which permissions users hold through their groups, who belongs to a group and what it
 * grants, and clears both when a group goes. A permission counts for a user only when a group of
 * theirs grants it and VERSAO_PERMISSAO lists it for the edition. The queries are limited to the
 * configured system, and those on groups and memberships to its company as well; NamesOf and Codes
 * turn their rows into plain values.
 */
#include "data/Permissions.h"

#include "data/RowValues.h"

using namespace row_values;

namespace {

// Rows with a null code are skipped, and if a code came twice the first name would stay, since
// emplace does not overwrite.
std::map<std::int64_t, std::string> NamesOf(const database::StatementResult& result) {
    std::map<std::int64_t, std::string> names;
    for (const auto& row : result.Rows)
        if (!database::IsNull(row.at(0))) names.emplace(Integer(row[0]), Text(row.at(1)));
    return names;
}

std::vector<std::int32_t> Codes(const database::StatementResult& result) {
    std::vector<std::int32_t> codes;
    for (const auto& row : result.Rows) codes.push_back(static_cast<std::int32_t>(Integer(row.at(0))));
    return codes;
}

}  // namespace

// No distinct here: a user in two groups that both grant 8 gets 8 twice. The parameters follow the
// order of the question marks: edition, system, user, company.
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
    return Codes(result);
}

// The inner join to USUARIOS drops memberships whose account is gone, and distinct merges an
// account that gets the permission from two groups. Sistema() is passed twice, once for the
// memberships and once for the edition.
std::vector<std::int32_t> AccountsHolding(database::Executor on, std::int32_t permissao, int edicao) {
    // From the few groups that grant it to their members, joined as the log-in's query joins them (the site
    // writes every membership with its system).
    const auto result = on.Execute(
        "select distinct UG.USUARIO from GRUPOS_PERMISSAO GP "
        "join VERSAO_PERMISSAO VP on VP.PERMISSAO=GP.PERMISSAO and VP.SISTEMA=GP.SISTEMA "
        "join USUARIOS_GRUPO UG on UG.SISTEMA=? and UG.EMPRESA=? and UG.GRUPO=GP.GRUPO "
        "join USUARIOS U on U.SISTEMA=UG.SISTEMA and U.EMPRESA=UG.EMPRESA and U.CODIGO=UG.USUARIO "
        "where GP.PERMISSAO=? and VP.VERSAO=? and VP.SISTEMA=? order by 1",
        {Sistema(), Empresa(), std::int64_t{permissao}, std::int64_t{edicao}, Sistema()});
    return Codes(result);
}

// The left join keeps a membership whose account is gone, with an empty login, so such leftovers
// show here although AccountsHolding leaves them out.
std::vector<GroupMember> MembersOf(database::Executor on, std::int32_t grupo) {
    const auto result = on.Execute(
        "select UG.USUARIO, U.LOGIN from USUARIOS_GRUPO UG left join USUARIOS U on U.SISTEMA=UG.SISTEMA and "
        "U.EMPRESA=UG.EMPRESA and U.CODIGO=UG.USUARIO where UG.SISTEMA=? and UG.EMPRESA=? and UG.GRUPO=? "
        "order by UG.USUARIO",
        {Sistema(), Empresa(), std::int64_t{grupo}});
    std::vector<GroupMember> members;
    for (const auto& row : result.Rows)
        members.push_back({static_cast<std::int32_t>(Integer(row.at(0))), Text(row.at(1))});
    return members;
}

std::vector<std::int32_t> GrantsOf(database::Executor on, std::int32_t grupo) {
    return Codes(on.Execute(
        "select PERMISSAO from GRUPOS_PERMISSAO where SISTEMA=? and EMPRESA=? and GRUPO=? order by PERMISSAO",
        {Sistema(), Empresa(), std::int64_t{grupo}}));
}

// Only the second delete's count is returned: a group with 5 grants and 2 memberships gives 2. The
// group's own row in GRUPOS is not touched.
std::int64_t DeleteGrantsAndMembershipsOf(database::Executor on, std::int32_t grupo) {
    const std::vector<database::Value> parameters{Sistema(), Empresa(), std::int64_t{grupo}};
    on.Execute("delete from GRUPOS_PERMISSAO where SISTEMA=? and EMPRESA=? and GRUPO=?", parameters);
    return on.Execute("delete from USUARIOS_GRUPO where SISTEMA=? and EMPRESA=? and GRUPO=?", parameters)
        .RowsAffected;
}

std::map<std::int64_t, std::string> GroupNames(database::Executor on) {
    return NamesOf(on.Execute("select CODIGO, DESCRICAO from GRUPOS where SISTEMA=? and EMPRESA=?",
                              {Sistema(), Empresa()}));
}

// Permissions belong to the system as a whole, so unlike GroupNames this does not filter by
// company.
std::map<std::int64_t, std::string> PermissionNames(database::Executor on) {
    return NamesOf(on.Execute("select CODIGO, DESCRICAO from PERMISSOES where SISTEMA=?", {Sistema()}));
}
