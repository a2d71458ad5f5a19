/*
 * Runs a stored procedure by reading its parameters from the catalog, building a statement with
 * one marker per input, and copying the first result row back by column name. SetProcedureName
 * only records the name and drops what was known; the catalog is queried when Params is next
 * called, which Run does too. Both ExecProc overloads share Run and differ in where the statement
 * executes, while the catalog lookup stays on the procedure's own connection.
 */
#include "database/StoredProcedure.h"

#include <fmt/core.h>

#include "database/DatabaseError.h"
#include "database/internal/NamedParameters.h"

namespace database {

namespace {

/// The name as the catalog keeps it: quoted names as written, others in upper case.
std::string CatalogName(const std::string& name) {
    // The size test refuses a lone quote character, for which size() - 2 would wrap around.
    // "MyProc" in quotes keeps its case and loses only the quotes.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
    return internal::NormalizeName(name);
}

}  // namespace

StoredProcedure::StoredProcedure(Connection& connection) : connection_(connection) {}

void StoredProcedure::SetProcedureName(const std::string& name) {
    name_ = name;
    catalogName_ = CatalogName(name);
    params_.Clear();
    loaded_ = false;
}

ParamList& StoredProcedure::Params() {
    if (!loaded_) LoadParameters();
    return params_;
}

void StoredProcedure::LoadParameters() {
    // The left join yields one row with a null name for a procedure without parameters, so an
    // empty result means the procedure itself was not found. Sorting by parameter number matters
    // because Run passes inputs by position.
    const StatementResult result = connection_.Execute(
        "select trim(p.rdb$parameter_name), p.rdb$parameter_type from rdb$procedures r "
        "left join rdb$procedure_parameters p on p.rdb$procedure_name = r.rdb$procedure_name "
        "and p.rdb$package_name is not distinct from r.rdb$package_name "
        "where r.rdb$procedure_name = ? and r.rdb$package_name is null "
        "order by p.rdb$parameter_type, p.rdb$parameter_number",
        {Value(catalogName_)});
    if (result.Rows.empty()) {
        throw DatabaseError(ErrorKind::Usage, fmt::format("Procedimento {} não encontrado.", name_));
    }
    params_.Clear();
    for (const std::vector<Value>& row : result.Rows) {
        const auto* name = std::get_if<std::string>(&row[0]);
        if (name == nullptr) continue;
        const auto* type = std::get_if<std::int64_t>(&row[1]);
        params_.Add(*name, type != nullptr && *type == 1 ? ParamDirection::Output : ParamDirection::Input);
    }
    // Set last, so that a lookup that throws is tried again at the next use.
    loaded_ = true;
}

void StoredProcedure::ExecProc() {
    Run([this](const std::string& sql, const std::vector<Value>& inputs) { return connection_.Execute(sql, inputs); });
}

void StoredProcedure::ExecProc(const Executor& on) {
    Run([&on](const std::string& sql, const std::vector<Value>& inputs) { return on.Execute(sql, inputs); });
}

void StoredProcedure::Run(
    const std::function<StatementResult(const std::string& sql, const std::vector<Value>& inputs)>& execute) {
    ParamList& params = Params();
    std::string markers;
    std::vector<Value> inputs;
    for (std::size_t index = 0; index < params.Count(); ++index) {
        // Markers and values grow together: two inputs give "?, ?" and two values, and outputs add
        // neither.
        if (params[index].Direction() != ParamDirection::Input) continue;
        markers += markers.empty() ? "?" : ", ?";
        inputs.push_back(params[index].CurrentValue());
    }
    std::string sql = "execute procedure " + internal::QuoteIdentifier(catalogName_);
    if (!markers.empty()) sql += " (" + markers + ")";
    const StatementResult result = execute(sql, inputs);
    // Without a row the outputs keep whatever values they had before the call.
    if (result.Rows.empty()) return;
    for (std::size_t column = 0; column < result.Columns.size(); ++column) {
        if (Param* output = params.FindParam(result.Columns[column].Name)) {
            output->SetValue(result.Rows.front()[column], result.Columns[column]);
        }
    }
}

}  // namespace database
