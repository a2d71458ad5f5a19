/*
 * Looks up a request's headers and cookies by scanning its header list, and turns a response body
 * written in pieces into a whole one.
 */
#include "webform/Response.h"

#include <strings.h>

#include "common/SecurityHeaders.h"

namespace webform {

std::string Request::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

std::string Request::Cookie(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), "Cookie") != 0) continue;
        std::size_t start = 0;
        // Splits at ';' and drops leading spaces: "a=1; b=2=3" asked for b gives "2=3", since the
        // first '=' ends the name.
        while (start < value.size()) {
            auto end = value.find(';', start);
            if (end == std::string::npos) end = value.size();
            std::string pair = value.substr(start, end - start);
            const auto first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            const auto equals = pair.find('=');
            if (equals != std::string::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
            start = end + 1;
        }
    }
    return {};
}

void GatherBody(Response& response) {
    if (!response.writeBody) return;
    const auto write = std::move(response.writeBody);
    // A moved-from function is left in an unspecified state; set to null, it makes a second call
    // return at once.
    response.writeBody = nullptr;
    write([&](std::string_view piece) { response.body.append(piece); });
}

std::string ContentSecurityPolicy(const std::string& scriptNonce) {
    return platform::ContentSecurityPolicy(scriptNonce);
}

}  // namespace webform
