#pragma once

#include <string_view>

namespace database {

/// True when utf8 is valid UTF-8 and every character fits ISO 8859-1, the connection's character set: the
/// rule the layer applies to every text before it reaches the server (EncodingError otherwise). Lets a
/// caller treat such a text as simply absent from the database instead of as an error.
bool CanStoreText(std::string_view utf8);

}  // namespace database
