#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/Value.h"

/// The names of a table's codes, read by a query of their own: what a calculated name or a code shown
/// as its name needs, without moving, opening or posting the dataset a page shows of the same table.
/// Read at the first use after construction or Refresh().
class CodeNames {
  public:
    /// sql selects the code and the name, in that order; its "?" parameters take the values parameters()
    /// gives at each reading.
    CodeNames(database::Connection& connection, std::string sql,
              std::function<std::vector<database::Value>()> parameters);

    /// The name of code; empty when the table has no such code. Throws DatabaseError.
    std::string NameOf(std::int64_t code);
    /// The next NameOf reads the table again.
    void Refresh() { names_.reset(); }

  private:
    database::Connection& connection_;
    std::string sql_;
    std::function<std::vector<database::Value>()> parameters_;
    std::optional<std::map<std::int64_t, std::string>> names_;
};
