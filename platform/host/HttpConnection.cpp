#include "platform/host/HttpConnection.h"

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/host/RefusedRequest.h"

namespace host {
namespace {

namespace http = boost::beast::http;
using boost::beast::iequals;

// Limits on each field as browsers keep within them; the whole header is capped too.
constexpr std::size_t kMaxFields = 100;
constexpr std::size_t kMaxNameLength = 256;
constexpr std::size_t kMaxValueLength = 8192;
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;

constexpr std::size_t kReadSize = 16 * 1024;
constexpr std::size_t kMaxDrainedBytes = 8 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
// Enough of a start line for the log, when the parser never got to it.
constexpr std::size_t kLoggedStartLine = 2048;
constexpr std::size_t kLongestMethod = 32;

std::string EscapeHtml(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string HeaderTooLargePage(const std::string& urlBase) {
    return "<!DOCTYPE html>\n"
           "<html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Pedido grande demais</title></head>\n"
           "<body><h1>Pedido grande demais</h1>\n"
           "<p>O navegador enviou no cabeçalho do pedido mais dados do que o site aceita; em geral são "
           "cookies "
           "demais ou grandes demais.</p>\n"
           "<p>Para resolver, apague os cookies deste site no navegador e abra o endereço novamente.</p>\n"
           "<p><a href=\"" +
           EscapeHtml(urlBase + "/") + "\">Ir para o início do site</a></p>\n</body></html>\n";
}

HttpAnswer BadRequest() {
    return HttpAnswer::Text(400, "Pedido inválido. / Bad request.\n");
}

/// Method and target for the log line when the parser stopped before the
/// start line (it reads none until the whole header is there).
std::pair<std::string, std::string> PeekStartLine(std::string_view bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), kLoggedStartLine));
    const auto lineEnd = bytes.find_first_of("\r\n");
    const std::string_view line = bytes.substr(0, lineEnd);
    const auto methodEnd = line.find(' ');
    if (methodEnd == std::string_view::npos || methodEnd > kLongestMethod) return {};
    const std::string_view method = line.substr(0, methodEnd);
    // Whatever else talks to the port (a TLS handshake, a scanner) stays out of the log.
    if (!std::all_of(method.begin(), method.end(), [](char c) { return c > ' ' && c < 127; })) return {};
    const std::string_view rest = line.substr(methodEnd + 1);
    const auto targetEnd = rest.find(' ');
    std::string shownTarget(rest.substr(0, targetEnd));
    // Cut short: the log shows that the path goes on.
    if (targetEnd == std::string_view::npos && lineEnd == std::string_view::npos && !shownTarget.empty())
        shownTarget += "…";
    return {std::string(method), shownTarget};
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

/// The client a trusted proxy names: the last address it appended to X-Forwarded-For.
std::optional<std::string> ForwardedClient(const http::fields& fields) {
    const auto found = fields.find("X-Forwarded-For");
    if (found == fields.end()) return std::nullopt;
    const std::string_view value = found->value();
    const auto comma = value.rfind(',');
    const std::string last = Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(last, error);
    if (error) return std::nullopt;
    return address.to_string();
}

}  // namespace

HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, std::string address,
                               ConnectionContext& context)
    : socket_(std::move(socket)),
      context_(context),
      clientAddress_(std::move(address)),
      fromTrustedProxy_(!context.settings.trustedProxy.empty() &&
                        clientAddress_ == context.settings.trustedProxy) {}

void HttpConnection::Start() {
    NewRequest();
    Read();
}

void HttpConnection::Enter(Phase phase, std::size_t bytes) {
    phase_ = phase;
    phaseStart_ = Clock::now();
    phaseBytes_ = bytes;
}

void HttpConnection::NewRequest() {
    parser_.emplace();
    headerBytesChecked_ = 0;
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(context_.settings.maxRequestBytes);
    // The header is checked before its body is read.
    parser_->eager(false);
    Enter(Phase::Idle);
}

void HttpConnection::CheckDeadline(Clock::time_point now) {
    using std::chrono::seconds;
    const HostSettings& settings = context_.settings;
    const auto atMinimumRate = [&](std::size_t bytes) {
        return seconds(settings.bodySeconds) + seconds(bytes / settings.minBytesPerSecond);
    };
    Clock::duration allowed{};
    switch (phase_) {
        case Phase::Idle:
            allowed = seconds(settings.keepAliveSeconds);
            break;
        case Phase::Header:
            allowed = seconds(settings.headerSeconds);
            break;
        case Phase::Body:
        case Phase::Writing:
            allowed = atMinimumRate(phaseBytes_);
            break;
        case Phase::Draining:
            allowed = kDrainTime;
            break;
        case Phase::Working:
        case Phase::Closed:
            return;
    }
    if (now - phaseStart_ > allowed) Close();
}

void HttpConnection::Stop() {
    stopping_ = true;
    if (phase_ == Phase::Idle || phase_ == Phase::Header || phase_ == Phase::Body) Close();
}

void HttpConnection::Read() {
    socket_.async_read_some(
        buffer_.prepare(kReadSize),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t received) {
            self->OnRead(error, received);
        });
}

void HttpConnection::OnRead(const boost::system::error_code& error, std::size_t received) {
    if (phase_ == Phase::Closed) return;
    if (phase_ == Phase::Draining) {
        phaseBytes_ += received;
        if (error || phaseBytes_ > kMaxDrainedBytes)
            Close();
        else
            Read();
        return;
    }
    if (error) {
        const bool started = phase_ == Phase::Header || phase_ == Phase::Body;
        if (error == boost::asio::error::eof && started) {
            Refuse(400, "pedido incompleto",
                   HttpAnswer::Text(400, "Pedido incompleto. / Incomplete request.\n"), true);
            return;
        }
        Close();
        return;
    }
    buffer_.commit(received);
    if (phase_ == Phase::Body) phaseBytes_ += received;
    Parse();
}

void HttpConnection::Parse() {
    while (true) {
        if (buffer_.size() == 0) {
            Read();
            return;
        }
        if (phase_ == Phase::Idle) Enter(Phase::Header);
        boost::system::error_code error;
        const std::size_t used = parser_->put(buffer_.data(), error);
        buffer_.consume(used);
        if (used > 0) headerBytesChecked_ = 0;
        if (error == http::error::need_more) {
            if (phase_ == Phase::Header && HeaderHasBareLineFeed()) {
                RefuseMalformed(http::error::bad_line_ending);
                return;
            }
            Read();
            return;
        }
        if (error) {
            RefuseMalformed(error);
            return;
        }
        if (phase_ == Phase::Header && parser_->is_header_done()) {
            if (!AcceptHeader()) return;
            if (!parser_->is_done()) {
                Enter(Phase::Body, buffer_.size());
                parser_->eager(true);
                const auto expect = parser_->get().find(http::field::expect);
                if (expect != parser_->get().end() && iequals(expect->value(), "100-continue") &&
                    buffer_.size() == 0) {
                    parseAfterWrite_ = true;
                    Write("HTTP/1.1 100 Continue\r\n\r\n", false, false);
                    return;
                }
            }
        }
        if (parser_->is_done()) {
            Dispatch();
            return;
        }
    }
}

bool HttpConnection::HeaderHasBareLineFeed() {
    const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    // A line feed at the end of what was checked before has its carriage return checked again.
    for (std::size_t at = headerBytesChecked_ > 0 ? headerBytesChecked_ - 1 : 0;
         (at = bytes.find('\n', at)) != std::string_view::npos; ++at)
        if (at == 0 || bytes[at - 1] != '\r') return true;
    headerBytesChecked_ = bytes.size();
    return false;
}

bool HttpConnection::AcceptHeader() {
    const auto& message = parser_->get();
    std::size_t fields = 0;
    for (const auto& field : message) {
        ++fields;
        if (field.name_string().size() > kMaxNameLength || field.value().size() > kMaxValueLength) {
            Refuse(431,
                   fmt::format("cabeçalho do pedido grande demais (campo {} de {} bytes)",
                               field.name_string().size() > kMaxNameLength ? "com nome longo" : "longo",
                               field.name_string().size() + field.value().size()),
                   {});
            return false;
        }
    }
    if (fields > kMaxFields) {
        Refuse(431, fmt::format("cabeçalho do pedido grande demais ({} campos)", fields), {});
        return false;
    }

    // The parser refuses versions other than 1.0 and 1.1.
    const unsigned version = message.version();
    // The parser lets identical lengths repeat, also as a list, and takes an
    // unknown coding for no body: each would let a second request hide in the first.
    const auto lengths = message.count(http::field::content_length);
    const auto codings = message.count(http::field::transfer_encoding);
    const std::string_view length = message[http::field::content_length];
    if (lengths > 1 || codings > 1 || (lengths > 0 && codings > 0) ||
        !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (codings == 1 &&
         (version == 10 || !iequals(Trim(message[http::field::transfer_encoding]), "chunked")))) {
        Refuse(400, "enquadramento do corpo ambíguo (Content-Length/Transfer-Encoding)", BadRequest());
        return false;
    }
    const auto hosts = message.count(http::field::host);
    if (hosts > 1 || (version == 11 && hosts == 0)) {
        Refuse(400, hosts == 0 ? "sem Host" : "Host repetido", BadRequest());
        return false;
    }
    const auto method = message.method();
    if (method != http::verb::get && method != http::verb::head && method != http::verb::post) {
        HttpAnswer answer = HttpAnswer::Text(405, "Método não permitido. / Method not allowed.\n");
        answer.headers.emplace_back("Allow", "GET, HEAD, POST");
        Refuse(405, "método não permitido", std::move(answer));
        return false;
    }
    const std::string_view target = message.target();
    if (!target.starts_with('/') && !(target.size() > 7 && iequals(target.substr(0, 7), "http://")) &&
        !(target.size() > 8 && iequals(target.substr(0, 8), "https://"))) {
        Refuse(400, "alvo do pedido inválido", BadRequest());
        return false;
    }
    if (fromTrustedProxy_) {
        if (const auto client = ForwardedClient(message)) {
            if (!context_.limits.Move(clientAddress_, *client)) {
                Refuse(503, "conexões demais deste cliente",
                       HttpAnswer::Text(503,
                                        "Conexões demais deste endereço. / Too many connections from this "
                                        "address.\n"));
                return false;
            }
            clientAddress_ = *client;
        }
    }
    return true;
}

void HttpConnection::RefuseMalformed(const boost::system::error_code& error) {
    if (error == http::error::header_limit) {
        Refuse(431, fmt::format("cabeçalho do pedido grande demais (mais de {} bytes)", kMaxHeaderBytes), {});
    } else if (error == http::error::body_limit) {
        const std::size_t limit = context_.settings.maxRequestBytes;
        Refuse(413, fmt::format("corpo acima do limite de {} bytes", limit),
               HttpAnswer::Text(413, fmt::format("Pedido grande demais: o limite é de {0} bytes. / "
                                                 "Request too large: the limit is {0} bytes.\n",
                                                 limit)));
    } else {
        Refuse(400, fmt::format("pedido malformado ({})", error.message()), BadRequest());
    }
}

void HttpConnection::Refuse(int status, const std::string& reason, HttpAnswer answer, bool requestRead) {
    const auto& message = parser_->get();
    std::string method(message.method_string());
    std::string target(message.target());
    if (method.empty()) {
        const auto bytes = static_cast<const char*>(buffer_.data().data());
        std::tie(method, target) = PeekStartLine(std::string_view(bytes, buffer_.size()));
    }
    LogRefusedRequest(clientAddress_, method, target, status, reason);
    if (status == 431) {
        answer.status = 431;
        answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        answer.body = HeaderTooLargePage(context_.settings.urlBase);
    }
    answer.close = true;
    Write(answer.Serialize(false, false), true, !requestRead);
}

void HttpConnection::Dispatch() {
    auto message = parser_->release();
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    request_.headers.clear();
    for (const auto& field : message)
        request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request_.body = std::move(message.body());
    request_.clientAddress = clientAddress_;
    keepAlive_ = message.keep_alive();
    http10_ = message.version() == 10;
    Enter(Phase::Working);
    if (!context_.workers.TryPost([self = shared_from_this()] { self->Work(); })) {
        LogRefusedRequest(clientAddress_, request_.method, request_.target, 503, "fila de pedidos cheia");
        HttpAnswer answer =
            HttpAnswer::Text(503, "Servidor ocupado; tente de novo. / Server busy; try again.\n");
        answer.headers.emplace_back("Retry-After", "1");
        answer.close = !keepAlive_;
        Write(answer.Serialize(request_.method == "HEAD", http10_ && keepAlive_), answer.close, false);
    }
}

void HttpConnection::Work() {
    HttpAnswer answer = context_.handler.Handle(request_);
    answer.close = answer.close || !keepAlive_;
    std::string bytes = answer.Serialize(request_.method == "HEAD", http10_ && keepAlive_);
    boost::asio::post(context_.loop,
                      [self = shared_from_this(), bytes = std::move(bytes), close = answer.close]() mutable {
                          self->Write(std::move(bytes), close, false);
                      });
}

void HttpConnection::Write(std::string bytes, bool closeAfter, bool drainAfter) {
    if (phase_ == Phase::Closed) return;
    out_ = std::move(bytes);
    closeAfterWrite_ = closeAfter || stopping_;
    drainAfterWrite_ = drainAfter;
    if (!parseAfterWrite_) Enter(Phase::Writing, out_.size());
    boost::asio::async_write(socket_, boost::asio::buffer(out_),
                             [self = shared_from_this()](const boost::system::error_code& error,
                                                         std::size_t) { self->OnWritten(error); });
}

void HttpConnection::OnWritten(const boost::system::error_code& error) {
    if (phase_ == Phase::Closed) return;
    if (error) {
        Close();
        return;
    }
    std::string().swap(out_);
    if (parseAfterWrite_) {
        parseAfterWrite_ = false;
        Parse();
        return;
    }
    request_ = {};
    if (drainAfterWrite_) {
        Drain();
    } else if (closeAfterWrite_) {
        Close();
    } else {
        NewRequest();
        Parse();
    }
}

void HttpConnection::Drain() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    Enter(Phase::Draining);
    buffer_.clear();
    // What is read is never committed: each read reuses the same space.
    Read();
}

void HttpConnection::Close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    context_.limits.Release(clientAddress_);
    boost::system::error_code ignored;
    socket_.close(ignored);
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

}  // namespace host
