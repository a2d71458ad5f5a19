/*
 * Runs SQL with named parameters by converting the text to positional form at each execution and
 * passing the values in marker order. An edit to the text reaches SqlChanged through OnChange,
 * which closes the query and rebuilds the parameters, so a parameter can be set only once the text
 * names it.
 */
#include "database/Query.h"

#include "database/internal/NamedParameters.h"

namespace database {

Query::Query(Connection& connection) : connection_(connection) {
    sql_.OnChange = [this] { SqlChanged(); };
}

void Query::SqlChanged() {
    Close();
    params_.Rebuild(internal::ToPositional(sql_.Text()).Names);
}

StatementResult Query::LoadData() {
    const internal::PositionalSql positional = internal::ToPositional(sql_.Text());
    StatementResult result = connection_.Execute(positional.Sql, params_.ValuesFor(positional.Occurrences));
    rowsAffected_ = result.RowsAffected;
    return result;
}

std::int64_t Query::ExecSQL() {
    Close();
    const internal::PositionalSql positional = internal::ToPositional(sql_.Text());
    rowsAffected_ =
        connection_.Execute(positional.Sql, params_.ValuesFor(positional.Occurrences)).RowsAffected;
    return rowsAffected_;
}

}  // namespace database
