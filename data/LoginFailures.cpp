#include "data/LoginFailures.h"

#include "data/RowValues.h"
#include "database/DatabaseError.h"

using namespace row_values;

std::optional<LoginFailures> FindLoginFailures(database::Executor on, std::int32_t usuario) {
    // The database's clock on both sides, whichever host wrote the row.
    const auto result = on.Execute(
        "select FALHAS, ULTIMA, cast(datediff(millisecond from ULTIMA to current_timestamp) as bigint) "
        "from FALHAS_LOGIN where SISTEMA=? and EMPRESA=? and USUARIO=?",
        {Sistema(), Empresa(), std::int64_t{usuario}});
    if (result.Rows.empty()) return std::nullopt;
    const auto& row = result.Rows.front();
    const auto* ultima = std::get_if<database::DateTime>(&row[1]);
    return LoginFailures{static_cast<std::int32_t>(Integer(row[0])), ultima ? *ultima : database::DateTime{},
                         std::chrono::milliseconds(Integer(row[2]))};
}

bool CountLoginFailures(database::Executor on, std::int32_t usuario, const LoginFailures& seen,
                        std::int32_t falhas) {
    try {
        // Only the row as it was read: the count and its moment change together, and only forwards.
        return on.Execute(
                     "update FALHAS_LOGIN set FALHAS=?, ULTIMA=current_timestamp "
                     "where SISTEMA=? and EMPRESA=? and USUARIO=? and FALHAS=? and ULTIMA=?",
                     {std::int64_t{falhas}, Sistema(), Empresa(), std::int64_t{usuario},
                      std::int64_t{seen.falhas}, seen.ultima})
                   .RowsAffected == 1;
    } catch (const database::DatabaseError& error) {
        // Another transaction changed the row and ended while this one waited for it.
        if (error.Kind() == database::ErrorKind::UpdateConflict) return false;
        throw;
    }
}

void CountFirstLoginFailure(database::Executor on, std::int32_t usuario) {
    const auto more = [&] {
        return on.Execute(
                     "update FALHAS_LOGIN set FALHAS=FALHAS+1, ULTIMA=current_timestamp "
                     "where SISTEMA=? and EMPRESA=? and USUARIO=?",
                     {Sistema(), Empresa(), std::int64_t{usuario}})
                   .RowsAffected == 1;
    };
    if (more()) return;
    try {
        on.Execute(
            "insert into FALHAS_LOGIN (SISTEMA, EMPRESA, USUARIO, FALHAS, ULTIMA) "
            "values (?, ?, ?, 1, current_timestamp)",
            {Sistema(), Empresa(), std::int64_t{usuario}});
    } catch (const database::DatabaseError& error) {
        // Another host counted its own first failure meanwhile: this one comes on top.
        if (error.Kind() != database::ErrorKind::UniqueViolation || !more()) throw;
    }
}

void ForgetLoginFailures(database::Executor on, std::int32_t usuario) {
    on.Execute("delete from FALHAS_LOGIN where SISTEMA=? and EMPRESA=? and USUARIO=?",
               {Sistema(), Empresa(), std::int64_t{usuario}});
}
