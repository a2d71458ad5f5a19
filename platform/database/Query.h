#pragma once

#include <cstdint>
#include <string>

#include "database/Connection.h"
#include "database/DataSet.h"
#include "database/ParamList.h"
#include "database/StringList.h"

namespace database {

/// A general-purpose SQL statement with ":name" parameters. Open runs a select and holds all its rows
/// (read-only); ExecSQL runs any other statement. Changing the SQL text closes the query.
class Query : public DataSet {
  public:
    explicit Query(Connection& connection);

    /// The statement's lines; editing them closes the query and re-reads the parameter names.
    StringList& SQL() { return sql_; }
    const StringList& SQL() const { return sql_; }

    ParamList& Params() { return params_; }
    /// Throws DatabaseError (Usage) when the SQL text has no parameter of that name.
    Param& ParamByName(const std::string& name) { return params_.ParamByName(name); }

    /// Runs the statement (closing the query first if open) and returns the rows it changed. Throws
    /// DatabaseError.
    std::int64_t ExecSQL();
    /// The rows the last ExecSQL changed, or the rows Open read.
    std::int64_t RowsAffected() const { return rowsAffected_; }

  protected:
    StatementResult LoadData() override;

  private:
    void SqlChanged();

    Connection& connection_;
    StringList sql_;
    ParamList params_;
    std::int64_t rowsAffected_ = 0;
};

}  // namespace database
