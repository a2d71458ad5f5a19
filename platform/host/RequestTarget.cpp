/*
 * Splits a request target at its first question mark, after cutting off a scheme and host if it
 * has them. The scheme is matched without regard to case.
 */
#include "platform/host/RequestTarget.h"

#include <boost/beast/core/string.hpp>

#include <string_view>

namespace host {
namespace {

bool StartsWithCaseless(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && boost::beast::iequals(text.substr(0, start.size()), start);
}

}  // namespace

RequestTarget RequestTarget::FromUri(const std::string& uri) {
    std::string_view rest(uri);
    if (StartsWithCaseless(rest, "http://") || StartsWithCaseless(rest, "https://")) {
        const auto authority = rest.find("//") + 2;
        const auto pathStart = rest.find_first_of("/?", authority);
        rest = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
    }
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return {std::string(rest), {}};
    return {std::string(rest.substr(0, question)), std::string(rest.substr(question + 1))};
}

}  // namespace host
