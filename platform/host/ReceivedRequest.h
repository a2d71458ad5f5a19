#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

/// One complete request as the connection read it, checked for framing and
/// handed to a worker thread.
struct ReceivedRequest {
    /// "GET", "HEAD" or "POST": the connection refuses the others.
    std::string method;
    /// As sent: origin form ("/a?b") or absolute form ("http://h/a?b").
    std::string target;
    /// In the order sent, names as sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The peer's address, or the one a trusted proxy forwarded.
    std::string clientAddress;

    /// The first header of that name (case-insensitive), or "".
    const std::string& Header(std::string_view name) const;
};

}  // namespace host
