/*
 * Builds the host's own answers and turns an answer into the bytes of an HTTP/1.1 head, with or
 * without the body behind it. The plain answers are layered: Own() lays down the security headers
 * and no-store, Text() adds type and body, and the named errors start from Text(). Head() fills in
 * what the headers lack, picks the framing line, and leaves the Connection line and the blank line
 * to EndHead().
 */
#include "platform/host/HttpAnswer.h"

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>

#include "common/SecurityHeaders.h"
#include "platform/host/HttpDate.h"

namespace host {
namespace {

// Field names compare without regard to case, so a header spelled "date" also keeps Head() from
// adding a second Date.
bool Has(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return boost::beast::iequals(header.first, name); });
}

}  // namespace

HttpAnswer HttpAnswer::Own(int status) {
    HttpAnswer answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Security-Policy", platform::ContentSecurityPolicy(""));
    answer.headers.emplace_back("Cache-Control", "no-store");
    for (const auto& [name, value] : platform::kSecurityHeaders) answer.headers.emplace_back(name, value);
    return answer;
}

HttpAnswer HttpAnswer::Text(int status, std::string_view text) {
    HttpAnswer answer = Own(status);
    answer.headers.emplace(answer.headers.begin(), "Content-Type", "text/plain; charset=utf-8");
    answer.body = text;
    return answer;
}

HttpAnswer HttpAnswer::BadRequest() {
    return Text(400, "Pedido inválido. / Bad request.\n");
}

HttpAnswer HttpAnswer::NotFound() {
    return Text(404, "Página não encontrada. / Page not found.\n");
}

HttpAnswer HttpAnswer::MethodNotAllowed(std::string_view allowed) {
    HttpAnswer answer = Text(405, "Método não permitido. / Method not allowed.\n");
    answer.headers.emplace_back("Allow", allowed);
    return answer;
}

// close wins when both flags are set. With neither, no Connection line is written, which in
// HTTP/1.1 means that the connection stays open.
void EndHead(std::string& head, bool close, bool http10KeepAlive) {
    if (close)
        head += "Connection: close\r\n";
    else if (http10KeepAlive)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
}

std::string HttpAnswer::Head(bool http10KeepAlive, bool behindHttps) const {
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    std::size_t size = 160;
    // The 4 covers the ": " and the line end of a field; the 160 leaves room for the lines added
    // below. A longer head just makes the string grow.
    for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
    std::string out;
    out.reserve(size);
    out += fmt::format("HTTP/1.1 {} ", status);
    out.append(reason.data(), reason.size());
    out += "\r\n";
    if (!Has(headers, "Date")) {
        out += "Date: ";
        out += CurrentHttpDate();
        out += "\r\n";
    }
    for (const auto& [name, value] : headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (behindHttps && !Has(headers, "Strict-Transport-Security")) {
        out += "Strict-Transport-Security: ";
        out += platform::kStrictTransportSecurity;
        out += "\r\n";
    }
    // chunked is tested first, so this code never writes both framing headers; lengthUnknown alone
    // writes neither.
    if (chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (!lengthUnknown)
        out += fmt::format("Content-Length: {}\r\n", body.size());
    EndHead(out, close, http10KeepAlive);
    return out;
}

std::string HttpAnswer::Serialize(bool withoutBody, bool http10KeepAlive, bool behindHttps) const {
    std::string out = Head(http10KeepAlive, behindHttps);
    if (!withoutBody) out += body;
    return out;
}

}  // namespace host
