/*
 * Writes one log line for a refused request, with the path shortened segment by segment. The path
 * is worked out inside the try block along with the rest of the line, so a failure there costs the
 * line and nothing else.
 */
#include "platform/host/RefusedRequest.h"

#include <fmt/format.h>

#include "common/Log.h"
#include "platform/host/RequestTarget.h"

namespace host {
namespace {

// Session ids are longer; page and file names are not.
constexpr std::size_t kLongestPlainSegment = 12;

std::string PathForLog(const std::string& uri) {
    if (uri.empty()) return "-";
    const std::string path = RequestTarget::FromUri(uri).path;
    std::string shown;
    std::size_t start = 0;
    while (true) {
        // For "/app/index" the segments are "", "app" and "index". The empty one is kept, so the
        // slashes come out as they were sent. A segment of 12 characters is shown whole, one of 13
        // is abbreviated.
        const auto end = path.find('/', start);
        const std::string_view segment =
            std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        shown += segment.size() > kLongestPlainSegment ? platform::log::Abbreviated(segment)
                                                       : std::string(segment);
        if (end == std::string::npos) break;
        shown += '/';
        start = end + 1;
    }
    return shown;
}

}  // namespace

void LogRefusedRequest(std::string_view clientAddress, std::string_view method, const std::string& uri,
                       int status, std::string_view reason) {
    try {
        const std::string line = fmt::format("{} {} {}: {} {}", clientAddress.empty() ? "-" : clientAddress,
                                             method.empty() ? "-" : method, PathForLog(uri), status, reason);
        if (status >= 500)
            platform::log::Error("webhost", line);
        else
            platform::log::Warning("webhost", line);
    } catch (...) {
        // A line that cannot be made must not fail the answer.
    }
}

}  // namespace host
