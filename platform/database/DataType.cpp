/*
 * Maps data types to their SQL names for messages and tells which of them hold text.
 */
#include "database/DataType.h"

namespace database {

std::string_view DataTypeName(DataType type) {
    switch (type) {
        case DataType::SmallInt:
            return "SMALLINT";
        case DataType::Integer:
            return "INTEGER";
        case DataType::BigInt:
            return "BIGINT";
        case DataType::Float:
            return "FLOAT";
        case DataType::Double:
            return "DOUBLE PRECISION";
        case DataType::Numeric:
            return "NUMERIC";
        case DataType::Char:
            return "CHAR";
        case DataType::Varchar:
            return "VARCHAR";
        case DataType::BlobText:
            return "BLOB SUB_TYPE TEXT";
        case DataType::Blob:
            return "BLOB";
        case DataType::Date:
            return "DATE";
        case DataType::Time:
            return "TIME";
        case DataType::Timestamp:
            return "TIMESTAMP";
        case DataType::Boolean:
            return "BOOLEAN";
        // Leaves the switch for the shared return below, which also answers for a value outside
        // the enumerators. With no default label, compilers can warn when a new type lacks a case.
        case DataType::Unknown:
            break;
    }
    return "UNKNOWN";
}

// BlobText counts as text but Blob does not, so a blob column's answer depends on which of the two
// types it was given.
bool IsTextType(DataType type) {
    return type == DataType::Char || type == DataType::Varchar || type == DataType::BlobText;
}

}  // namespace database
