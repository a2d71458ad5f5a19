/*
 * Builds the error as a DatabaseError of kind Encoding.
 */
#include "database/EncodingError.h"

namespace database {

EncodingError::EncodingError(const std::string& message) : DatabaseError(ErrorKind::Encoding, message) {}

}  // namespace database
