/*
 * Both raises take the new value from one generator shared by all accounts, so a counter jumps
 * rather than steps by one, and the test for a change is equality.
 */
#include "data/AccountChanges.h"

#include "data/RowValues.h"

using namespace row_values;

AccountMark ReadAccountMark(database::Executor on, std::int32_t usuario) {
    // Starting from USUARIOS keeps an account without a counter row apart from one that does not
    // exist: the first gives a row with a null, the second gives none.
    const auto result = on.Execute(
        "select A.CONTADOR from USUARIOS U left join USUARIOS_ALTERACOES A on A.SISTEMA=U.SISTEMA and "
        "A.EMPRESA=U.EMPRESA and A.USUARIO=U.CODIGO where U.SISTEMA=? and U.EMPRESA=? and U.CODIGO=?",
        {Sistema(), Empresa(), std::int64_t{usuario}});
    if (result.Rows.empty()) return {};
    // An account nobody changed yet has no row: 0.
    return {true, Integer(result.Rows.front().at(0))};
}

void RaiseAccountCounter(database::Executor on, std::int32_t usuario) {
    on.Execute(
        "update or insert into USUARIOS_ALTERACOES (SISTEMA, EMPRESA, USUARIO, CONTADOR) "
        "values (?, ?, ?, gen_id(GEN_USUARIOS_ALTERACOES, 1)) matching (SISTEMA, EMPRESA, USUARIO)",
        {Sistema(), Empresa(), std::int64_t{usuario}});
}

void RaiseMembersCounters(database::Executor on, std::int32_t grupo) {
    // The members are read from USUARIOS_GRUPO as it stands, so when a group goes this runs before
    // its memberships are deleted.
    on.Execute(
        "merge into USUARIOS_ALTERACOES A "
        "using (select USUARIO from USUARIOS_GRUPO where SISTEMA=? and EMPRESA=? and GRUPO=?) M "
        "on A.SISTEMA=? and A.EMPRESA=? and A.USUARIO=M.USUARIO "
        "when matched then update set CONTADOR=gen_id(GEN_USUARIOS_ALTERACOES, 1) "
        "when not matched then insert (SISTEMA, EMPRESA, USUARIO, CONTADOR) "
        "values (?, ?, M.USUARIO, gen_id(GEN_USUARIOS_ALTERACOES, 1))",
        {Sistema(), Empresa(), std::int64_t{grupo}, Sistema(), Empresa(), Sistema(), Empresa()});
}
