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
    /// Only for a HEAD answered without its GET, and a body in pieces to a client that reads to the
    /// close: no Content-Length is sent.
    bool lengthUnknown = false;
    /// The body follows in HTTP/1.1 chunks: "Transfer-Encoding: chunked" instead of Content-Length.
    bool chunked = false;
    /// The library sent this answer in pieces already (ExtensionRequestHandler::Call): nothing is left
    /// to send; with close, it failed before the end, and the connection ends without saying the answer
    /// is whole.
    bool sentInPieces = false;

    /// An answer of the host itself, not of a library: it carries what the
    /// site's pages carry against misuse by other sites (a policy without
    /// script nonce, no sniffing, no referrer, no framing) and is never stored.
    static HttpAnswer Own(int status);

    /// The host's own plain-text answer (text/plain; charset=utf-8).
    static HttpAnswer Text(int status, std::string_view text);

    /// The host's plain answers that several of its parts give.
    static HttpAnswer BadRequest();
    static HttpAnswer NotFound();
    /// With an Allow header naming allowed.
    static HttpAnswer MethodNotAllowed(std::string_view allowed);

    /// The answer's head as it goes out: status line, Date unless a header
    /// gives one, the headers, Strict-Transport-Security when the host is
    /// behind HTTPS (unless a header gives one), Content-Length (or chunked), "Connection:
    /// close" when closing or "Connection: keep-alive" when an HTTP/1.0 client
    /// asked for it, and the blank line. The body follows it unless the request was a HEAD.
    std::string Head(bool http10KeepAlive, bool behindHttps) const;

    /// Head() and the body, unless withoutBody (HEAD), in one piece.
    std::string Serialize(bool withoutBody, bool http10KeepAlive, bool behindHttps) const;
};

/// Ends a head: "Connection: close" when closing or "Connection: keep-alive"
/// for an HTTP/1.0 client that asked for it, then the blank line.
void EndHead(std::string& head, bool close, bool http10KeepAlive);

}  // namespace host
