#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::fuzz {

/// One answer as the host sent it.
struct SentAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// It said "Connection: close".
    bool closes = false;

    /// The first header of that name (any letter case), or "".
    std::string Header(std::string_view name) const;
};

/// Splits what the host sent on one connection into its answers and checks
/// their form: a status line "HTTP/1.1 NNN Reason", well-formed fields, at
/// most one Content-Length and a body of that length, nothing after an answer
/// that closes, nothing cut short. A HEAD answer has no body: the next answer
/// (or the end) follows its header at once. Throws std::runtime_error saying
/// what is wrong.
std::vector<SentAnswer> SplitAnswers(std::string_view bytes);

/// The bytes quoted for a failure message: control bytes escaped, cut at limit.
std::string Quoted(std::string_view bytes, std::size_t limit = 2000);

}  // namespace host::fuzz
