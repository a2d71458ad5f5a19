#pragma once

#include <string>

#include "database/DatabaseError.h"

namespace database {

/// A text that cannot reach the database unaltered: a character outside ISO 8859-1, or bytes that are
/// not UTF-8. The message is in Portuguese and names the character.
class EncodingError : public DatabaseError {
  public:
    explicit EncodingError(const std::string& message);
};

}  // namespace database
