#pragma once

#include <string_view>

namespace database {

/// The kind of value a field or parameter holds, as the database describes it.
enum class DataType {
    Unknown,
    SmallInt,
    Integer,
    BigInt,
    Float,
    Double,
    Numeric,  ///< scaled integer: NUMERIC(p,s) and DECIMAL(p,s)
    Char,
    Varchar,
    BlobText,
    Blob,  ///< binary blob
    Date,
    Time,
    Timestamp,
    Boolean,
};

/// The type's name as shown in messages ("INTEGER", "VARCHAR" ...).
std::string_view DataTypeName(DataType type);

/// True for Char, Varchar and BlobText.
bool IsTextType(DataType type);

}  // namespace database
