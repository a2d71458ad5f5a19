#include "platform/host/RequestTarget.h"

#include <Poco/String.h>

#include <string_view>

namespace host {

RequestTarget RequestTarget::FromUri(const std::string& uri) {
    std::string_view rest(uri);
    if (Poco::icompare(uri, 0, 7, "http://") == 0 || Poco::icompare(uri, 0, 8, "https://") == 0) {
        const auto authority = rest.find("//") + 2;
        const auto pathStart = rest.find_first_of("/?", authority);
        rest = pathStart == std::string_view::npos ? std::string_view("/") : rest.substr(pathStart);
    }
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return {std::string(rest), {}};
    return {std::string(rest.substr(0, question)), std::string(rest.substr(question + 1))};
}

}  // namespace host
