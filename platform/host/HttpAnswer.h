#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

/// An answer as the host sends it. The status line always says HTTP/1.1; the
/// framing headers (Content-Length, Connection) are the host's own.
struct HttpAnswer {
    int status = 200;
    /// In order; several of one name go out as several fields (Set-Cookie).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// The connection ends after this answer.
    bool close = false;
    /// Only for a HEAD answered without its GET: no Content-Length is sent.
    bool lengthUnknown = false;

    /// A plain-text answer (text/plain; charset=utf-8).
    static HttpAnswer Text(int status, std::string_view text);

    /// The whole answer as it goes out in one write: status line, Date unless
    /// a header gives one, the headers, Content-Length, "Connection: close"
    /// when closing or "Connection: keep-alive" when an HTTP/1.0 client asked
    /// for it, the blank line, and the body unless withoutBody (HEAD).
    std::string Serialize(bool withoutBody, bool http10KeepAlive) const;
};

}  // namespace host
