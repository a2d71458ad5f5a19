#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace host {

/// The time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string FormatHttpDate(std::time_t time);

/// Now as an HTTP date, made once a second per thread.
std::string_view CurrentHttpDate();

/// An HTTP date in any of the three forms a client may send (IMF-fixdate,
/// RFC 850, asctime); nullopt for anything else.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace host
