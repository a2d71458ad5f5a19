#pragma once

#include <functional>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/Executor.h"
#include "database/ParamList.h"

namespace database {

/// A stored procedure run with EXECUTE PROCEDURE. Its input and output parameters are read from the
/// database's catalog the first time they are needed; outputs are read by name after ExecProc.
class StoredProcedure {
  public:
    explicit StoredProcedure(Connection& connection);

    /// Names the procedure (unquoted names are case-insensitive, as in SQL); forgets the parameters.
    void SetProcedureName(const std::string& name);
    const std::string& ProcedureName() const { return name_; }

    /// The procedure's inputs and outputs. Throws DatabaseError (Usage when there is no such procedure).
    ParamList& Params();
    /// Throws DatabaseError (Usage) when the procedure has no parameter of that name.
    Param& ParamByName(const std::string& name) { return Params().ParamByName(name); }

    /// Runs the procedure with the inputs (NULL where unset) and fills the outputs. Throws DatabaseError.
    void ExecProc();
    /// As ExecProc, run where `on` says.
    void ExecProc(const Executor& on);

  private:
    void LoadParameters();
    void Run(const std::function<StatementResult(const std::string& sql, const std::vector<Value>& inputs)>& execute);

    Connection& connection_;
    std::string name_;
    std::string catalogName_;
    ParamList params_;
    bool loaded_ = false;
};

}  // namespace database
