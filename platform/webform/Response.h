#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// One request as the framework sees it.
struct Request {
    std::string method;
    std::string urlBase;
    std::string path;
    std::string query;
    std::string host;
    std::string remoteAddress;
    bool https = false;
    /// The host's name among several on one database; empty for a single host.
    std::string node;
    HeaderList headers;
    std::string body;

    /// The first header of that name (any letter case), or empty.
    std::string Header(const std::string& name) const;
    /// The value of a cookie of the Cookie headers, or empty.
    std::string Cookie(const std::string& name) const;
};

/// Hands over the next piece of a body written in pieces. Throws BodyAbandoned when the client is gone.
using BodyWriter = std::function<void(std::string_view piece)>;

/// The client of a body written in pieces is gone: the writer stops.
struct BodyAbandoned : std::runtime_error {
    BodyAbandoned() : std::runtime_error("o cliente não recebe mais a resposta") {}
};

/// One response; a redirect when location is set.
struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    HeaderList headers;
    std::string body;
    std::string location;
    /// When set, the body instead: written in pieces as it is made, after the status and headers went out
    /// (never the whole of it in memory where the host takes pieces). Called once; what it throws ends the
    /// answer short.
    std::function<void(const BodyWriter& write)> writeBody;
};

/// Writes a body written in pieces into body, whole: for a caller that takes the answer at once.
void GatherBody(Response& response);

/// The site's policy: scripts only from the site's own files (and inline ones carrying the nonce, when
/// given), style sheets only the site's own; the renderer's style attributes are allowed.
std::string ContentSecurityPolicy(const std::string& scriptNonce);

}  // namespace webform
