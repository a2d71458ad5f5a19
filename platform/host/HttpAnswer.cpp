#include "platform/host/HttpAnswer.h"

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace host {
namespace {

// Formatting the date costs more than the rest of the status line; it changes once a second.
std::string_view HttpDate() {
    thread_local std::time_t formattedSecond = -1;
    thread_local char text[64];
    thread_local std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != formattedSecond) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        formattedSecond = now;
    }
    return {text, length};
}

}  // namespace

HttpAnswer HttpAnswer::Text(int status, std::string_view text) {
    HttpAnswer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    answer.body = text;
    return answer;
}

std::string HttpAnswer::Serialize(bool withoutBody, bool http10KeepAlive) const {
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    std::size_t size = 128 + (withoutBody ? 0 : body.size());
    for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
    std::string out;
    out.reserve(size);
    out += fmt::format("HTTP/1.1 {} ", status);
    out.append(reason.data(), reason.size());
    out += "\r\n";
    const bool hasDate = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return boost::beast::iequals(header.first, "Date");
    });
    if (!hasDate) {
        out += "Date: ";
        out += HttpDate();
        out += "\r\n";
    }
    for (const auto& [name, value] : headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (!lengthUnknown) out += fmt::format("Content-Length: {}\r\n", body.size());
    if (close)
        out += "Connection: close\r\n";
    else if (http10KeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!withoutBody) out += body;
    return out;
}

}  // namespace host
