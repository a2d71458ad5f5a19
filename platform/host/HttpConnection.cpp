#include "platform/host/HttpConnection.h"

#include <Poco/Delegate.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/host/RefusedRequest.h"

namespace host {

using Poco::Net::HTTPResponse;

/// Poco's session, telling whether it holds bytes it has not handed out yet.
class HttpConnection::Session : public Poco::Net::HTTPServerSession {
  public:
    using HTTPServerSession::buffered;
    using HTTPServerSession::HTTPServerSession;
};

/// How a request starts, for the log line when its header cannot be read:
/// Poco drops what it parsed when it throws.
struct HttpConnection::RequestLine {
    bool started = false;  // the client had sent something
    std::string method;
    std::string uri;
};

namespace {

// Enough for the method and path of the site's requests.
constexpr std::size_t kPeekedBytes = 2048;
// Poco refuses longer ones.
constexpr std::ptrdiff_t kLongestMethod = 32;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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

// Poco's message is the only sign of which check failed.
bool PassesHeaderLimit(const Poco::Net::MessageException& error) {
    const std::string& message = error.message();
    for (const std::string_view start : {"Too many header fields", "Field name too long",
                                         "Field value too long", "Folded field value too long"}) {
        if (message.starts_with(start)) return true;
    }
    return false;
}

}  // namespace

HttpConnection::HttpConnection(const Poco::Net::StreamSocket& socket,
                               Poco::Net::HTTPServerParams::Ptr parameters,
                               Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory,
                               std::string urlBase)
    : TCPServerConnection(socket),
      parameters_(std::move(parameters)),
      handlerFactory_(std::move(handlerFactory)),
      urlBase_(std::move(urlBase)),
      serverName_(parameters_->getSoftwareVersion()) {
    handlerFactory_->serverStopped += Poco::delegate(this, &HttpConnection::OnServerStopped);
}

HttpConnection::~HttpConnection() {
    try {
        handlerFactory_->serverStopped -= Poco::delegate(this, &HttpConnection::OnServerStopped);
    } catch (...) {
        // Nothing sensible to do in a destructor.
    }
}

void HttpConnection::run() {
    try {
        // Poco would wait its whole receive timeout for the first request.
        if (!socket().poll(parameters_->getKeepAliveTimeout(), Poco::Net::Socket::SELECT_READ)) return;
        ServeRequests();
    } catch (...) {
        // A client that resets or times out ends only its own connection.
    }
}

// Reads the start of the request without taking it off the socket. A request
// already in the session's buffer (pipelined) is not on the socket any more.
HttpConnection::RequestLine HttpConnection::PeekRequestLine(Session& session) {
    if (session.buffered() > 0) return {};
    std::array<char, kPeekedBytes> buffer;
    int received = 0;
    try {
        received = session.socket().receiveBytes(buffer.data(), static_cast<int>(buffer.size()), MSG_PEEK);
    } catch (...) {
        return {};
    }
    if (received <= 0) return {};
    RequestLine line;
    line.started = true;
    std::string_view rest(buffer.data(), static_cast<std::size_t>(received));
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    const auto methodEnd = std::find_if(rest.begin(), rest.end(), IsBlank);
    if (methodEnd == rest.end()) return line;
    // Whatever else talks to the port (a TLS handshake, a scanner) stays out of the log.
    const auto isMethodCharacter = [](char c) { return c > ' ' && c < 127; };
    if (methodEnd - rest.begin() > kLongestMethod || !std::all_of(rest.begin(), methodEnd, isMethodCharacter))
        return line;
    line.method = std::string(rest.begin(), methodEnd);
    rest.remove_prefix(line.method.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    const auto uriEnd = std::find_if(rest.begin(), rest.end(), IsBlank);
    line.uri = std::string(rest.begin(), uriEnd);
    // Cut short by the peek: the log shows that the path goes on.
    if (uriEnd == rest.end() && !line.uri.empty()) line.uri += "…";
    return line;
}

void HttpConnection::ServeRequests() {
    Session session(socket(), parameters_);
    while (!stopped_ && session.hasMoreRequests()) {
        const RequestLine line = PeekRequestLine(session);
        try {
            const std::lock_guard lock(requestMutex_);
            if (stopped_) return;
            Poco::Net::HTTPServerResponseImpl response(session);
            Poco::Net::HTTPServerRequestImpl request(response, session, parameters_.get());
            if (!Answer(session, request, response)) return;
        } catch (const Poco::Net::NoMessageException&) {
            return;  // The client closed between requests.
        } catch (const Poco::Net::MessageException& error) {
            Refuse(session, line, error);
            return;
        } catch (const Poco::Exception& error) {
            // The connection failed while the header was read: a request cut short is worth a line.
            if (line.started) Refuse(session, line, error);
            return;
        }
    }
}

bool HttpConnection::Answer(Session& session, Poco::Net::HTTPServerRequest& request,
                            Poco::Net::HTTPServerResponse& response) {
    const bool keepAlive = parameters_->getKeepAlive();
    response.setDate(Poco::Timestamp());
    response.setVersion(request.getVersion());
    response.setKeepAlive(keepAlive && request.getKeepAlive() && session.canKeepAlive());
    if (!serverName_.empty()) response.set("Server", serverName_);
    std::string failure;
    try {
        const std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(
            handlerFactory_->createRequestHandler(request));
        // A handler factory that already chose another status wants no body.
        if (request.getExpectContinue() && response.getStatus() == HTTPResponse::HTTP_OK)
            response.sendContinue();
        handler->handleRequest(request, response);
        session.setKeepAlive(keepAlive && response.getKeepAlive() && session.canKeepAlive());
        return true;
    } catch (const Poco::Exception& error) {
        // A connection that failed is the client's doing, not the host's.
        if (session.networkException() != nullptr) return false;
        failure = error.displayText();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    LogRefusedRequest(ClientAddress(), request.getMethod(), request.getURI(),
                      HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "falha interna: " + failure);
    if (!response.sent()) {
        try {
            response.setKeepAlive(false);
            SendAnswer(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8",
                       kInternalErrorText);
        } catch (...) {
            // Nothing more to tell a client that cannot be written to.
        }
    }
    return false;
}

void HttpConnection::Refuse(Session& session, const RequestLine& line, const Poco::Exception& error) {
    // Poco reports a header cut short by the client as malformed.
    const auto* malformed = dynamic_cast<const Poco::Net::MessageException*>(&error);
    bool inputEnded = malformed == nullptr || session.networkException() != nullptr;
    if (!inputEnded && session.buffered() == 0) {
        try {
            char next = 0;
            inputEnded = socket().poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) &&
                         socket().receiveBytes(&next, 1, MSG_PEEK) <= 0;
        } catch (...) {
            inputEnded = true;
        }
    }

    HTTPResponse::HTTPStatus status = HTTPResponse::HTTP_BAD_REQUEST;
    std::string_view contentType = "text/plain; charset=utf-8";
    std::string body;
    std::string reason;
    if (inputEnded) {
        body = "Pedido incompleto. / Incomplete request.\n";
        reason = "pedido incompleto";
        if (const Poco::Exception* failure = session.networkException())
            reason += " (" + failure->displayText() + ")";
    } else if (PassesHeaderLimit(*malformed)) {
        status = HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE;
        contentType = "text/html; charset=utf-8";
        body = HeaderTooLargePage(urlBase_);
        reason = "cabeçalho do pedido grande demais (" + error.message() + ")";
    } else {
        body = "Pedido inválido. / Bad request.\n";
        reason = "pedido malformado (" + error.message() + ")";
    }
    LogRefusedRequest(ClientAddress(), line.method, line.uri, status, reason);

    try {
        Poco::Net::HTTPServerResponseImpl response(session);
        response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
        response.setDate(Poco::Timestamp());
        if (!serverName_.empty()) response.set("Server", serverName_);
        response.setKeepAlive(false);
        SendAnswer(response, status, contentType, body);
    } catch (...) {
        return;  // The client is gone.
    }
    // The rest of the header may still be on its way.
    DiscardRestOfRequest(socket());
}

std::string HttpConnection::ClientAddress() {
    try {
        return socket().peerAddress().host().toString();
    } catch (...) {
        return {};  // Reset already: the socket has no peer any more.
    }
}

void HttpConnection::OnServerStopped(const bool& abortCurrent) {
    stopped_ = true;
    std::unique_lock lock(requestMutex_, std::defer_lock);
    if (!abortCurrent) lock.lock();
    try {
        socket().shutdown();
    } catch (...) {
        // Already closed by the client.
    }
}

}  // namespace host
