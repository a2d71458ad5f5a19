#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace database {

/// What went wrong, coarse enough for callers to decide what to do.
enum class ErrorKind {
    UniqueViolation,    ///< a primary or unique key would be duplicated
    UpdateConflict,     ///< a lock or update conflict, or a row changed by someone else
    ConnectionFailure,  ///< the server is unreachable or the connection was lost
    Timeout,            ///< the operation ran past its time limit and was cancelled
    TextTooLong,        ///< a text does not fit its column
    Encoding,           ///< a text holds a character ISO 8859-1 cannot hold
    InvalidValue,       ///< a value that does not fit a field's type or rules
    Usage,              ///< the layer was used in a way it does not allow
    Other,              ///< any other error the server reported
};

/// The name of a kind, for logs and test output.
std::string_view ErrorKindName(ErrorKind kind);

/// Any error of the database layer. Server errors carry the server's message text, the SQL code and the
/// first gds code; errors raised by the layer itself carry codes 0.
class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(ErrorKind kind, const std::string& message, int sqlCode = 0, long gdsCode = 0);

    ErrorKind Kind() const { return kind_; }
    int SqlCode() const { return sqlCode_; }
    long GdsCode() const { return gdsCode_; }

  private:
    ErrorKind kind_;
    int sqlCode_;
    long gdsCode_;
};

}  // namespace database
