/*
 * Serves HTTP/1.0 and 1.1 on one socket, one request at a time, as a state machine driven by Asio
 * callbacks. Bytes go from Read() through OnRead() to Parse(), which checks the header and hands a
 * whole request to Dispatch(); the answer is a static file, a ready answer or one made on a worker
 * thread, whole or in pieces. Once it is written the connection closes, drains, or starts over
 * with the bytes already buffered. The phase decides which deadline the single timer enforces and
 * what a callback may still do; Closed is final. Workers never touch the socket: they post back to
 * the connection's event loop. Pending callbacks hold a shared pointer, so the object outlives
 * them.
 */
#include "platform/host/HttpConnection.h"

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <array>
#include <cstring>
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
// The start line, the fields and the blank line after them. The host counts
// them itself: the parser's own limit lets more through, depending on how the
// bytes arrive, and is set above this so that it never decides first.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::uint32_t kParserHeaderLimit = 2 * kMaxHeaderBytes;
// A chunk line or the trailer of a chunked body, which the parser would wait for without bound.
constexpr std::size_t kMaxPendingFramingBytes = kMaxHeaderBytes;

constexpr std::size_t kReadSize = 16 * 1024;
// What of an answer in pieces may wait for a slow client before the library waits too.
constexpr std::size_t kPiecesWaiting = 256 * 1024;
// Draining ends at whichever comes first, this many bytes or kDrainTime, so a refused client that
// keeps sending cannot hold the connection.
constexpr std::size_t kMaxDrainedBytes = 8 * 1024 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(2);
// Enough of a start line for the log, when the parser never got to it.
constexpr std::size_t kLoggedStartLine = 2048;
constexpr std::size_t kLongestMethod = 32;

// Quotes are escaped too because the result goes into a quoted href. Working one character at a
// time keeps an inserted "&" from being escaped again: a&b becomes a&amp;b.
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

// The slash added to urlBase makes the link valid for a site at the root as well: "" gives "/",
// "/app" gives "/app/".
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

/// Method and target for the log line when the parser stopped before the
/// start line (it reads none until the whole header is there).
std::pair<std::string, std::string> PeekStartLine(std::string_view bytes) {
    // Looks at the raw bytes, which may stop anywhere. "GET /a HTTP/1.1" gives GET and "/a"; "GET
    // /abc" with no line end yet gives GET and "/abc…". An empty pair means that the bytes do not
    // look like a request.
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
    // The proxy appends at the end, so what stands before the last comma may have been written by
    // the client itself: "a, b, c" yields c.
    const std::string last = Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
    boost::system::error_code error;
    // Parsing and printing again gives one spelling per address, so a client counts as the same
    // one however the address was written. Text that is no address yields nothing.
    const auto address = boost::asio::ip::make_address(last, error);
    if (error) return std::nullopt;
    return address.to_string();
}

/// The position of the first line feed in text not preceded by a carriage
/// return; npos when there is none. afterCarriageReturn: the byte before text was one.
std::size_t BareLineFeed(std::string_view text, bool afterCarriageReturn) {
    // In "a\r\nb\nc" the line feed at 2 is passed over and 4 is returned. At position 0 the byte
    // before lies outside text, hence the flag.
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 ? !afterCarriageReturn : text[at - 1] != '\r') return at;
    }
    return std::string_view::npos;
}

}  // namespace

// fromTrustedProxy_ is worked out from the socket's own peer address, before AcceptHeader()
// replaces clientAddress_ with a forwarded one, and holds for the whole connection. It reads
// clientAddress_, so that member must be declared before it in the class. The comparison is of
// text, so both addresses must be spelled alike.
HttpConnection::HttpConnection(boost::asio::ip::tcp::socket socket, std::string address,
                               ConnectionContext& context, IoThread& thread)
    : socket_(std::move(socket)),
      context_(context),
      thread_(thread),
      clientAddress_(std::move(address)),
      fromTrustedProxy_(!context.settings.trustedProxy.empty() &&
                        clientAddress_ == context.settings.trustedProxy),
      timer_(thread.loop) {}

// The object must already be owned by a shared_ptr, since arming the timer and reading call
// shared_from_this(). The set holds a plain pointer that Close() removes. Close() also lowers
// thread_.load and releases the client's slot in the limits; neither is taken here, so both must
// be counted before the connection can close.
void HttpConnection::Start() {
    thread_.connections.insert(this);
    NewRequest();
    Read();
}

// Every phase change but the one to Closed goes through here, because the deadline is computed
// from phaseStart_ and phaseBytes_. With 15 s of keep-alive and 10 s for a header, Idle at 0 arms
// the timer for 10. If a header starts at 5 its deadline is 15, the timer stays at 10, and
// OnTimer() moves it to 15.
void HttpConnection::Enter(Phase phase, std::size_t bytes) {
    phase_ = phase;
    phaseStart_ = Clock::now();
    phaseBytes_ = bytes;
    const Clock::time_point deadline = Deadline();
    if (deadline == Clock::time_point::max()) return;
    // A timer set no later than a header's time from now need not move when
    // the next request starts: it fires, finds the deadline ahead, and waits on.
    const auto wanted =
        std::min(deadline, phaseStart_ + std::chrono::seconds(context_.settings.headerSeconds));
    if (wanted < armedFor_) Arm(wanted);
}

// Body and Writing earn time by size: 1 MiB at 4096 bytes per second gives 256 s on top of
// bodySeconds, 276 s with the defaults, while less than 4096 bytes adds nothing. For a body
// phaseBytes_ grows as data arrives, so the deadline moves along. minBytesPerSecond divides and
// must not be zero.
HttpConnection::Clock::time_point HttpConnection::Deadline() const {
    using std::chrono::seconds;
    const HostSettings& settings = context_.settings;
    switch (phase_) {
        case Phase::Idle:
            return phaseStart_ + seconds(settings.keepAliveSeconds);
        case Phase::Header:
            return phaseStart_ + seconds(settings.headerSeconds);
        case Phase::Body:
        case Phase::Writing:
            return phaseStart_ + seconds(settings.bodySeconds) +
                   seconds(phaseBytes_ / settings.minBytesPerSecond);
        case Phase::Draining:
            return phaseStart_ + kDrainTime;
        case Phase::Working:
        case Phase::Closed:
            break;
    }
    // No deadline of its own: while a worker has the request, the client is not to blame for the
    // time.
    return Clock::time_point::max();
}

// Setting a new expiry cancels the wait before it, but a wait that has already ended still
// delivers its callback without an error. The generation lets OnTimer() tell such a callback from
// the current one.
void HttpConnection::Arm(Clock::time_point at) {
    armedFor_ = at;
    const unsigned generation = ++timerGeneration_;
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), generation](const boost::system::error_code& error) {
        if (!error) self->OnTimer(generation);
    });
}

void HttpConnection::OnTimer(unsigned generation) {
    // A wait that had already ended when the timer was set anew.
    if (generation != timerGeneration_ || phase_ == Phase::Closed) return;
    // Nothing is armed from here on; with the maximum in place, the next Enter() that has a
    // deadline sets the timer again.
    armedFor_ = Clock::time_point::max();
    const Clock::time_point deadline = Deadline();
    if (deadline == Clock::time_point::max()) return;  // Entering the next phase sets it again.
    // The timer may fire early, since Enter() does not move it for a later deadline and a growing
    // body pushes its own deadline back.
    if (Clock::now() < deadline) {
        Arm(deadline);
        return;
    }
    // Draining ends without being counted, as its request was already counted as a refusal.
    switch (phase_) {
        case Phase::Idle:
            context_.metrics.CountCutoff(Cutoff::KeepAlive);
            break;
        case Phase::Header:
            context_.metrics.CountCutoff(Cutoff::SlowHeader);
            break;
        case Phase::Body:
            context_.metrics.CountCutoff(Cutoff::SlowBody);
            break;
        case Phase::Writing:
            context_.metrics.CountCutoff(Cutoff::SlowReader);
            break;
        default:
            break;
    }
    Close();
}

// A parser takes a single message, so each request gets a new one. buffer_ is left alone: it may
// hold the start of the next request, sent before this answer was read.
void HttpConnection::NewRequest() {
    parser_.emplace();
    parser_->header_limit(kParserHeaderLimit);
    parser_->body_limit(context_.settings.maxRequestBytes);
    // The header is checked before its body is read.
    parser_->eager(false);
    headerBytes_ = 0;
    checkedBytes_ = 0;
    Enter(Phase::Idle);
}

// A request being worked on or answered may finish; stopping_ then closes the connection after the
// write, even if the head did not announce it. One not yet read whole is dropped.
void HttpConnection::Stop() {
    stopping_ = true;
    if (phase_ == Phase::Idle || phase_ == Phase::Header || phase_ == Phase::Body) Close();
}

bool HttpConnection::Cut() {
    // Must be read before Close(), which ends the request and clears the flag.
    const bool inFlight = requestOpen_;
    Close();
    return inFlight;
}

// One read at most is pending, and none while a request is worked on or answered, so a client that
// sends ahead is held back by TCP rather than by memory here.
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
        // The bytes are counted but not committed, so draining up to kMaxDrainedBytes does not
        // grow the buffer.
        phaseBytes_ += received;
        if (error || phaseBytes_ > kMaxDrainedBytes)
            Close();
        else
            Read();
        return;
    }
    if (error) {
        // End of file in mid-request may mean that the client closed just its sending side, so it
        // still gets a 400. Before the first byte of a request it is the ordinary end of a
        // kept-alive connection. Any other error leaves nobody to answer.
        const bool started = phase_ == Phase::Header || phase_ == Phase::Body;
        if (error == boost::asio::error::eof && started) {
            Refuse(Refusal::Incomplete, 400, "pedido incompleto",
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

void HttpConnection::StartRequest() {
    Enter(Phase::Header);
    requestOpen_ = true;
    // A load and a store instead of an atomic increment: enough as long as this thread alone
    // writes these counters, while others may read them at any time.
    thread_.requestsInFlight.store(thread_.requestsInFlight.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);
    thread_.requestsStarted.store(thread_.requestsStarted.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_relaxed);
}

void HttpConnection::EndRequest() {
    // Both the end of an answer and Close() come here; the flag keeps the same request from being
    // subtracted twice.
    if (!requestOpen_) return;
    requestOpen_ = false;
    thread_.requestsInFlight.store(thread_.requestsInFlight.load(std::memory_order_relaxed) - 1,
                                   std::memory_order_relaxed);
}

// Runs until the bytes are used up or something else takes over: a refusal, a write or Dispatch().
// Whatever takes over must lead back here or to Close(), since no read is pending meanwhile.
void HttpConnection::Parse() {
    while (true) {
        if (buffer_.size() == 0) {
            Read();
            return;
        }
        // The first byte ends the keep-alive wait and starts the header's clock, so an idle
        // connection does not count as a request in flight.
        if (phase_ == Phase::Idle) StartRequest();
        const bool inHeader = phase_ == Phase::Header;
        boost::system::error_code error;
        const std::size_t used = parser_->put(buffer_.data(), error);
        buffer_.consume(used);
        // checkedBytes_ counts bytes from the front of the buffer, so what was consumed comes off
        // it: 100 checked and 30 used leaves 70; with 100 or more used it is 0.
        checkedBytes_ = used < checkedBytes_ ? checkedBytes_ - used : 0;
        if (inHeader) headerBytes_ += used;
        if (error == http::error::need_more) {
            if (AcceptPendingFraming()) Read();
            return;
        }
        if (error) {
            RefuseMalformed(error);
            return;
        }
        // The phase is still Header just once after the header is complete, so the checks run once
        // per request and before the body is parsed.
        if (phase_ == Phase::Header && parser_->is_header_done()) {
            if (!AcceptHeader()) return;
            if (!parser_->is_done()) {
                // Body bytes that came along with the header were received before this phase, so
                // they are credited here; OnRead() adds the later ones.
                Enter(Phase::Body, buffer_.size());
                parser_->eager(true);
                const auto expect = parser_->get().find(http::field::expect);
                if (expect != parser_->get().end() && iequals(expect->value(), "100-continue") &&
                    buffer_.size() == 0) {
                    // Must be set before Send(), which then stays in the Body phase and its
                    // deadline, and makes OnWritten() parse on instead of ending the request.
                    // Status 0 keeps this interim answer out of the metrics. With body bytes
                    // already here the client is not waiting, and none is sent.
                    parseAfterWrite_ = true;
                    Send({"HTTP/1.1 100 Continue\r\n\r\n", {}, {}, 0, false, false});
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

// Called when the parser wants more bytes. False means that a refusal is already on its way and
// the caller must not read. A body with a Content-Length has no framing to check.
bool HttpConnection::AcceptPendingFraming() {
    const bool inHeader = phase_ == Phase::Header;
    if (!inHeader && !(phase_ == Phase::Body && parser_->chunked())) return true;
    // What the parser left unread is all framing: the header not yet whole, or
    // a chunk line or trailer (it takes chunk data as it comes).
    const std::string_view pending(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    if (inHeader && headerBytes_ + pending.size() > kMaxHeaderBytes) {
        Refuse(Refusal::HeaderTooLarge, 431,
               fmt::format("cabeçalho do pedido grande demais (mais de {} bytes)", kMaxHeaderBytes), {});
        return false;
    }
    if (!inHeader && pending.size() > kMaxPendingFramingBytes) {
        Refuse(Refusal::Malformed, 400, "linha de bloco ou trecho final grande demais",
               HttpAnswer::BadRequest());
        return false;
    }
    // The parser waits for a CR LF that may never come; a bare LF is refused at once.
    const std::size_t from = checkedBytes_ > 0 ? checkedBytes_ - 1 : 0;
    // The scan goes back one byte so that a CR LF split between two reads is seen whole. With 10
    // bytes checked it starts at 9, and byte 8 tells what came before.
    const bool afterCarriageReturn = from > 0 && pending[from - 1] == '\r';
    if (BareLineFeed(pending.substr(from), afterCarriageReturn) != std::string_view::npos) {
        Refuse(Refusal::Malformed, 400, "linha terminada só por LF", HttpAnswer::BadRequest());
        return false;
    }
    // Later reads scan just the new bytes; a header arriving byte by byte would otherwise be
    // scanned from the start each time.
    checkedBytes_ = pending.size();
    return true;
}

// False means that the refusal has been sent. The size checks come first, and the client's slot is
// moved last, when nothing else can refuse the request.
bool HttpConnection::AcceptHeader() {
    if (headerBytes_ > kMaxHeaderBytes) {
        Refuse(Refusal::HeaderTooLarge, 431,
               fmt::format("cabeçalho do pedido grande demais ({} bytes)", headerBytes_), {});
        return false;
    }
    const auto& message = parser_->get();
    std::size_t fields = 0;
    for (const auto& field : message) {
        ++fields;
        if (field.name_string().size() > kMaxNameLength || field.value().size() > kMaxValueLength) {
            Refuse(Refusal::HeaderTooLarge, 431,
                   fmt::format("cabeçalho do pedido grande demais (campo {} de {} bytes)",
                               field.name_string().size() > kMaxNameLength ? "com nome longo" : "longo",
                               field.name_string().size() + field.value().size()),
                   {});
            return false;
        }
    }
    if (fields > kMaxFields) {
        Refuse(Refusal::HeaderTooLarge, 431,
               fmt::format("cabeçalho do pedido grande demais ({} campos)", fields), {});
        return false;
    }

    // The parser refuses versions other than 1.0 and 1.1.
    const unsigned version = message.version();
    // The parser lets identical lengths repeat, also as a list, and takes an
    // unknown coding for no body: each would let a second request hide in the first.
    const auto lengths = message.count(http::field::content_length);
    const auto codings = message.count(http::field::transfer_encoding);
    const std::string_view length = message[http::field::content_length];
    // Just one plain framing is let through: "Content-Length: 5" or "Transfer-Encoding: chunked",
    // the latter from HTTP/1.1 alone. "5, 5" fails on the comma and "gzip, chunked" on the
    // comparison. A missing length is empty text, which passes the digit test.
    if (lengths > 1 || codings > 1 || (lengths > 0 && codings > 0) ||
        !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (codings == 1 &&
         (version == 10 || !iequals(Trim(message[http::field::transfer_encoding]), "chunked")))) {
        Refuse(Refusal::AmbiguousFraming, 400,
               "enquadramento do corpo ambíguo (Content-Length/Transfer-Encoding)", HttpAnswer::BadRequest());
        return false;
    }
    const auto hosts = message.count(http::field::host);
    // HTTP/1.0 has no duty to send Host, so its absence is refused for 1.1 alone; two are refused
    // in either version.
    if (hosts > 1 || (version == 11 && hosts == 0)) {
        Refuse(hosts == 0 ? Refusal::MissingHost : Refusal::RepeatedHost, 400,
               hosts == 0 ? "sem Host" : "Host repetido", HttpAnswer::BadRequest());
        return false;
    }
    const auto method = message.method();
    if (method != http::verb::get && method != http::verb::head && method != http::verb::post) {
        Refuse(Refusal::MethodNotAllowed, 405, "método não permitido",
               HttpAnswer::MethodNotAllowed("GET, HEAD, POST"));
        return false;
    }
    const std::string_view target = message.target();
    // Accepts a path or a full http or https URL with something after the scheme; forms such as
    // "*" are refused.
    if (!target.starts_with('/') && !(target.size() > 7 && iequals(target.substr(0, 7), "http://")) &&
        !(target.size() > 8 && iequals(target.substr(0, 8), "https://"))) {
        Refuse(Refusal::BadTarget, 400, "alvo do pedido inválido", HttpAnswer::BadRequest());
        return false;
    }
    if (fromTrustedProxy_) {
        if (const auto client = ForwardedClient(message)) {
            // One proxy connection can carry requests of different clients, so this runs for each
            // request. The slot moves before the name changes, because Close() releases
            // clientAddress_: that must always be the address the connection is counted under.
            // When the move fails, the old name stays.
            if (!context_.limits.Move(clientAddress_, *client)) {
                Refuse(Refusal::TooManyFromClient, 503, "conexões demais deste cliente",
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
        Refuse(Refusal::HeaderTooLarge, 431,
               fmt::format("cabeçalho do pedido grande demais (mais de {} bytes)", kMaxHeaderBytes), {});
    } else if (error == http::error::body_limit) {
        const std::size_t limit = context_.settings.maxRequestBytes;
        Refuse(Refusal::BodyTooLarge, 413, fmt::format("corpo acima do limite de {} bytes", limit),
               HttpAnswer::Text(413, fmt::format("Pedido grande demais: o limite é de {0} bytes. / "
                                                 "Request too large: the limit is {0} bytes.\n",
                                                 limit)));
    } else {
        // The parser's own message goes to the log alone; the client gets the general answer.
        Refuse(Refusal::Malformed, 400, fmt::format("pedido malformado ({})", error.message()),
               HttpAnswer::BadRequest());
    }
}

// The one way out for a request that fails its checks: log, count, answer, close. For 431 the
// answer passed in is replaced by the HTML page, so callers hand over an empty one. requestRead
// says that the client has nothing more to send.
void HttpConnection::Refuse(Refusal reason, int status, const std::string& why, HttpAnswer answer,
                            bool requestRead) {
    const auto& message = parser_->get();
    std::string method(message.method_string());
    std::string target(message.target());
    // The parser gives no method until the header is whole, so the log line is taken from the
    // unread bytes.
    if (method.empty()) {
        const auto bytes = static_cast<const char*>(buffer_.data().data());
        std::tie(method, target) = PeekStartLine(std::string_view(bytes, buffer_.size()));
    }
    LogRefusedRequest(clientAddress_, method, target, status, why);
    context_.metrics.CountRefusal(reason);
    if (status == 431) {
        answer = HttpAnswer::Own(431);
        answer.headers.emplace(answer.headers.begin(), "Content-Type", "text/html; charset=utf-8");
        answer.body = HeaderTooLargePage(context_.settings.urlBase);
    }
    answer.close = true;
    // No library was chosen, and the request has no moment at which it was read whole; both are
    // set here because Send() puts them into the metrics.
    route_.library = HostMetrics::kNoLibrary;
    requestRead_ = Clock::now();
    // With input still unread, the connection drains before it closes. Closing at once could make
    // TCP send a reset, and the client might lose the answer explaining the refusal.
    Send({answer.Head(false, context_.settings.behindHttps),
          std::move(answer.body),
          {},
          status,
          true,
          !requestRead});
}

// Moves the request out of the parser into request_, which the worker reads from its own thread.
// It must stay unchanged until the answer is handed back, which holds because nothing is parsed
// while the phase is Working.
void HttpConnection::Dispatch() {
    requestRead_ = Clock::now();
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
    route_ = context_.handler.RouteOf(request_, context_.draining.load(std::memory_order_relaxed));
    if (route_.file != nullptr) {
        AnswerFile(*route_.file);
    } else if (route_.answer) {
        // The answer is moved out, but route_ itself stays until the write ends, since Send()
        // reads route_.library for the metrics.
        HttpAnswer answer = std::move(*route_.answer);
        route_.answer.reset();
        AnswerItself(std::move(answer));
    } else {
        // Where the library's answer goes if it comes in pieces; the worker wakes this thread for each.
        pieces_ = std::make_shared<AnswerPieces>(!http10_, kPiecesWaiting, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) boost::asio::post(self->thread_.loop, [self] { self->SendPieces(); });
        });
        // The task holds its own pointer to the pieces, because the loop thread may drop pieces_
        // while the worker still uses them. A post that is refused leaves no worker behind, so the
        // pieces go and a 503 is sent from here.
        if (!context_.workers.TryPost([self = shared_from_this(), pieces = pieces_] { self->Work(*pieces); })) {
            pieces_.reset();
            LogRefusedRequest(clientAddress_, request_.method, request_.target, 503, "fila de pedidos cheia");
            context_.metrics.CountRefusal(Refusal::QueueFull);
            HttpAnswer answer =
                HttpAnswer::Text(503, "Servidor ocupado; tente de novo. / Server busy; try again.\n");
            answer.headers.emplace_back("Retry-After", "1");
            AnswerItself(std::move(answer));
        }
    }
}

// Work() also calls this on a worker thread, so it reads the request's state and changes nothing.
HttpConnection::Outgoing HttpConnection::Prepared(HttpAnswer answer) const {
    answer.close = answer.close || !keepAlive_;
    Outgoing outgoing;
    // The head is made while the body is still in place, so a HEAD answer carries the
    // Content-Length its GET would have. close must be settled by now, as it decides the
    // Connection line.
    outgoing.head = answer.Head(http10_ && keepAlive_, context_.settings.behindHttps);
    if (request_.method != "HEAD") outgoing.body = std::move(answer.body);
    outgoing.status = answer.status;
    outgoing.close = answer.close;
    return outgoing;
}

void HttpConnection::AnswerItself(HttpAnswer answer) {
    Send(Prepared(std::move(answer)));
}

void HttpConnection::AnswerFile(const StaticFiles::File& file) {
    const bool notModified = StaticFiles::NotModified(file, request_);
    Outgoing outgoing;
    outgoing.close = !keepAlive_;
    outgoing.head = StaticFiles::Head(file, notModified, outgoing.close, http10_ && keepAlive_);
    // A 304 and a HEAD both go out as a head alone; the status still tells them apart in the
    // metrics.
    if (!notModified && request_.method != "HEAD") outgoing.sharedBody = file.body;
    outgoing.status = notModified ? 304 : 200;
    Send(std::move(outgoing));
}

// Runs on a worker thread. The library either returns a whole answer or sends pieces through the
// sink. After Finish() or the post, the loop thread may reset request_ and route_, so nothing here
// may read them from then on.
void HttpConnection::Work(AnswerPieces& pieces) {
    struct Sink : ExtensionRequestHandler::AnswerSink {
        HttpConnection& connection;
        AnswerPieces& pieces;
        Sink(HttpConnection& connection, AnswerPieces& pieces) : connection(connection), pieces(pieces) {}
        bool Begin(HttpAnswer head) override {
            // Chunks for an HTTP/1.1 client; an HTTP/1.0 one reads to the close.
            if (connection.http10_)
                head.lengthUnknown = head.close = true;
            else
                head.chunked = true;
            head.close = head.close || !connection.keepAlive_;
            // Both are set before pieces.Begin(), because the loop thread uses them once it has
            // something to send.
            connection.piecesStatus_ = head.status;
            connection.piecesClose_ = head.close;
            return pieces.Begin(head.Head(connection.http10_ && connection.keepAlive_,
                                          connection.context_.settings.behindHttps),
                                connection.request_.method != "HEAD");
        }
        bool Write(std::string_view piece) override { return pieces.Add(piece); }
    } sink(*this, pieces);
    HttpAnswer answer = context_.handler.Call(request_, route_, &sink);
    if (answer.sentInPieces) {
        // For an answer in pieces, close means that the library failed midway; passing false marks
        // the body as not whole.
        pieces.Finish(!answer.close);
        return;
    }
    Outgoing outgoing = Prepared(std::move(answer));
    // Phase, socket and out_ belong to the loop thread, so the answer is sent from there. If the
    // connection closed meanwhile, Send() drops it.
    boost::asio::post(thread_.loop, [self = shared_from_this(), outgoing = std::move(outgoing)]() mutable {
        self->pieces_.reset();
        self->Send(std::move(outgoing));
    });
}

// Comes from a worker's wake and again after each finished write. A wake may arrive late, when the
// connection is closed or the answer has ended, and then does nothing.
void HttpConnection::SendPieces() {
    if (phase_ == Phase::Closed || !pieces_) return;
    bool finished = false;
    if (!pieces_->Take(piecesOut_, finished)) {
        if (finished) {
            EndPieces();
        } else {
            // The library makes the next piece: no client deadline meanwhile.
            Enter(Phase::Working);
        }
        return;
    }
    if (!piecesCounted_ && context_.metrics.Enabled())
        context_.metrics.CountAnswer(route_.library, piecesStatus_,
                                     std::chrono::duration<double>(Clock::now() - requestRead_).count());
    // The answer is counted at its first piece, so the time measured is that to the first bytes,
    // not to the end of the body.
    piecesCounted_ = true;
    closeAfterWrite_ = piecesClose_ || stopping_;
    // Each batch has a write deadline from its own size; a long answer is not cut while the client
    // keeps up. piecesOut_ is a member because the bytes must stay in place until the write
    // completes.
    Enter(Phase::Writing, piecesOut_.size());
    boost::asio::async_write(socket_, boost::asio::buffer(piecesOut_),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                                 if (self->phase_ == Phase::Closed) return;
                                 if (error) {
                                     self->Close();
                                     return;
                                 }
                                 self->SendPieces();
                             });
}

void HttpConnection::EndPieces() {
    // A broken answer has to end with the connection: keeping it open would leave the client
    // waiting for the rest, or taking the next answer for it.
    const bool close = piecesClose_ || stopping_ || pieces_->Broken();
    pieces_.reset();
    // A connection kept open does not hold on to the memory of a large answer while it is idle.
    piecesOut_.clear();
    piecesOut_.shrink_to_fit();
    piecesCounted_ = false;
    // Must come before Parse(), which may start the next request from buffered bytes and open it
    // anew.
    EndRequest();
    request_ = {};
    route_ = {};
    if (close) {
        Close();
    } else {
        NewRequest();
        Parse();
    }
}

// A worker's answer may arrive after the connection closed, hence the check.
void HttpConnection::Send(Outgoing outgoing) {
    if (phase_ == Phase::Closed) return;
    if (outgoing.status != 0 && context_.metrics.Enabled())
        context_.metrics.CountAnswer(route_.library, outgoing.status,
                                     std::chrono::duration<double>(Clock::now() - requestRead_).count());
    // The write refers to this memory, so it is moved into a member first and the buffers are
    // taken from there.
    out_ = std::move(outgoing);
    closeAfterWrite_ = out_.close || stopping_;
    drainAfterWrite_ = out_.drain;
    const std::array<boost::asio::const_buffer, 2> buffers = {
        boost::asio::buffer(out_.head),
        out_.sharedBody.empty() ? boost::asio::const_buffer(out_.body.data(), out_.body.size())
                                : boost::asio::const_buffer(out_.sharedBody.data(), out_.sharedBody.size())};
    if (!parseAfterWrite_) Enter(Phase::Writing, buffers[0].size() + buffers[1].size());
    boost::asio::async_write(
        socket_, buffers, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
            self->OnWritten(error);
        });
}

void HttpConnection::OnWritten(const boost::system::error_code& error) {
    if (phase_ == Phase::Closed) return;
    if (error) {
        Close();
        return;
    }
    out_ = {};
    if (parseAfterWrite_) {
        // Cleared before Parse(), which may itself send the final answer; that one has to end the
        // request.
        parseAfterWrite_ = false;
        Parse();
        return;
    }
    EndRequest();
    request_ = {};
    route_ = {};
    // Tested before closing, because a refusal sets both flags.
    if (drainAfterWrite_) {
        Drain();
    } else if (closeAfterWrite_) {
        Close();
    } else {
        NewRequest();
        Parse();
    }
}

// Ending the sending side tells the client that the answer is complete, while its remaining input
// is read and thrown away.
void HttpConnection::Drain() {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    Enter(Phase::Draining);
    buffer_.clear();
    // What is read is never committed: each read reuses the same space.
    Read();
}

// May be called in any phase and more than once; the phase is set first, so callbacks still to
// come do nothing. request_ and route_ are left as they are, since a worker may still be reading
// them.
void HttpConnection::Close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    // A worker writing pieces for this connection stops at its next one.
    if (pieces_) pieces_->Abandon();
    EndRequest();
    // Gives back what the connection was counted for, once: its place in the set, the thread's
    // load and the slot of the client it is counted under now.
    thread_.connections.erase(this);
    thread_.load.fetch_sub(1, std::memory_order_relaxed);
    context_.limits.Release(clientAddress_);
    boost::system::error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
    // Frees the memory at once, since a worker's shared pointer may keep the object alive for some
    // time. There is no parser from here on, so nothing may reach Parse().
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

}  // namespace host
