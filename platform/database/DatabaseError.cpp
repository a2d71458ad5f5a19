/*
 * Turns error kinds into fixed names and builds the exception that carries a kind, a message and
 * two numeric codes.
 */
#include "database/DatabaseError.h"

namespace database {

std::string_view ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::UniqueViolation:
            return "UniqueViolation";
        case ErrorKind::UpdateConflict:
            return "UpdateConflict";
        case ErrorKind::ConnectionFailure:
            return "ConnectionFailure";
        case ErrorKind::Timeout:
            return "Timeout";
        case ErrorKind::TextTooLong:
            return "TextTooLong";
        case ErrorKind::Encoding:
            return "Encoding";
        case ErrorKind::InvalidValue:
            return "InvalidValue";
        case ErrorKind::Usage:
            return "Usage";
        // Other shares the final return with values outside the enumerators, so the result is not
        // empty for either.
        case ErrorKind::Other:
            break;
    }
    return "Other";
}

// The message goes to std::runtime_error, which keeps its own copy and returns it from what().
DatabaseError::DatabaseError(ErrorKind kind, const std::string& message, int sqlCode, long gdsCode)
    : std::runtime_error(message), kind_(kind), sqlCode_(sqlCode), gdsCode_(gdsCode) {}

}  // namespace database
