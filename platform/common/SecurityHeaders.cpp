/*
 * Builds the site's Content-Security-Policy as one string: a nonce, when given, extends script-src
 * alone, and the other directives are the same for every call.
 */
#include "common/SecurityHeaders.h"

namespace platform {

std::string ContentSecurityPolicy(std::string_view scriptNonce) {
    const std::string scripts =
        scriptNonce.empty() ? "'self'" : "'self' 'nonce-" + std::string(scriptNonce) + "'";
    return "default-src 'self'; script-src " + scripts +
           "; style-src 'self'; style-src-attr 'unsafe-inline'; img-src 'self'; object-src 'none'; "
           "base-uri 'none'; form-action 'self'; frame-ancestors 'self'";
}

}  // namespace platform
