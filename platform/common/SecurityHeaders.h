#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace platform {

/// The site's policy: scripts only from the site's own files (and inline ones carrying the nonce, when
/// given), style sheets only the site's own; the renderer's style attributes are allowed.
std::string ContentSecurityPolicy(std::string_view scriptNonce);

/// What every answer that is no page of a library carries besides its policy: the host's own answers
/// and its static files alike. Pages add the same through the web-form framework.
inline constexpr std::pair<std::string_view, std::string_view> kSecurityHeaders[] = {
    {"Referrer-Policy", "no-referrer"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "SAMEORIGIN"},
};

/// Sent with every answer when a TLS proxy stands in front: browsers keep to HTTPS for a year.
inline constexpr std::string_view kStrictTransportSecurity = "max-age=31536000; includeSubDomains";

}  // namespace platform
