#pragma once

#include <cstdint>
#include <vector>

#include "database/FieldDefinition.h"
#include "database/Value.h"

namespace database {

/// Everything one statement returned: its columns, all its rows, and the rows it changed.
struct StatementResult {
    std::vector<FieldDefinition> Columns;
    std::vector<std::vector<Value>> Rows;
    std::int64_t RowsAffected = 0;
};

}  // namespace database
