#include "platform/host/RefusedRequest.h"

#include <Poco/Timespan.h>
#include <fmt/format.h>

#include <array>
#include <chrono>

#include "common/Log.h"
#include "platform/host/RequestTarget.h"

namespace host {
namespace {

// Session ids are longer; page and file names are not.
constexpr std::size_t kLongestPlainSegment = 12;

constexpr std::size_t kMaximumDiscardedBytes = 8 * 1024 * 1024;
constexpr auto kMaximumDiscardTime = std::chrono::seconds(2);

std::string PathForLog(const std::string& uri) {
    if (uri.empty()) return "-";
    const std::string path = RequestTarget::FromUri(uri).path;
    std::string shown;
    std::size_t start = 0;
    while (true) {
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

void SendAnswer(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                std::string_view contentType, std::string_view body) {
    response.setStatusAndReason(status);
    response.setContentType(std::string(contentType));
    response.setContentLength64(static_cast<Poco::Int64>(body.size()));
    response.send().write(body.data(), static_cast<std::streamsize>(body.size())).flush();
}

void DiscardRestOfRequest(Poco::Net::StreamSocket& socket) {
    try {
        socket.shutdownSend();
        const auto deadline = std::chrono::steady_clock::now() + kMaximumDiscardTime;
        std::array<char, 16 * 1024> buffer{};
        std::size_t discarded = 0;
        while (discarded < kMaximumDiscardedBytes) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                !socket.poll(Poco::Timespan(left.count()), Poco::Net::Socket::SELECT_READ))
                break;
            const int received = socket.receiveBytes(buffer.data(), static_cast<int>(buffer.size()));
            if (received <= 0) break;
            discarded += static_cast<std::size_t>(received);
        }
    } catch (...) {
        // The client reset or went quiet: there is nothing left to save.
    }
}

}  // namespace host
