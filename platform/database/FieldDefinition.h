#pragma once

#include <string>

#include "database/DataType.h"

namespace database {

/// What the database (or the code, for calculated fields) says about one column.
struct FieldDefinition {
    std::string Name;  ///< the column's name in the result (its alias)
    DataType Type = DataType::Unknown;
    int Size = 0;   ///< width in characters for text types, 0 otherwise
    int Scale = 0;  ///< digits after the decimal point for Numeric
    bool Required = false;
    bool Calculated = false;
    std::string RelationName;  ///< the table the column comes from; empty for expressions
    std::string OriginName;    ///< the column's own name in that table
};

}  // namespace database
