#include "platform/host/ExtensionRequestHandler.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>
#include <fmt/format.h>

#include <array>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "platform/host/RefusedRequest.h"
#include "platform/host/RequestTarget.h"

namespace host {
namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

void SendText(HTTPServerResponse& response, HTTPResponse::HTTPStatus status, std::string_view text) {
    SendAnswer(response, status, "text/plain; charset=utf-8", text);
}

bool IsToken(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (u <= 32 || u >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", *c) != nullptr) return false;
    }
    return true;
}

bool IsFieldValue(const char* text) {
    if (text == nullptr) return false;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if ((u < 32 && u != '\t') || u == 127) return false;
    }
    return true;
}

bool AreValidHeaders(const ExtensionHeader* headers, std::size_t headerCount) {
    if (headers == nullptr) return headerCount == 0;
    for (std::size_t index = 0; index < headerCount; ++index) {
        if (!IsToken(headers[index].name) || !IsFieldValue(headers[index].value)) return false;
    }
    return true;
}

// The host frames the message itself; these would contradict it.
bool IsFramingHeader(const char* name) {
    return Poco::icompare(std::string(name), "Content-Length") == 0 ||
           Poco::icompare(std::string(name), "Transfer-Encoding") == 0 ||
           Poco::icompare(std::string(name), "Connection") == 0;
}

// The first header of a name replaces what the host set (Date, Server); later
// ones of the same name add to it (several Set-Cookie).
void AddHeaders(HTTPServerResponse& response, const ExtensionHeader* headers, std::size_t headerCount) {
    std::set<std::string, Poco::CILess> seen;
    for (std::size_t index = 0; index < headerCount; ++index) {
        const ExtensionHeader& header = headers[index];
        if (IsFramingHeader(header.name)) continue;
        if (seen.insert(header.name).second)
            response.set(header.name, header.value);
        else
            response.add(header.name, header.value);
    }
}

/// What the callbacks reach through host_context: the response, answered once.
struct ResponseChannel {
    HTTPServerResponse& response;
    bool answered = false;
};

int WriteResponse(void* hostContext, int status, const ExtensionHeader* headers, std::size_t headerCount,
                  const char* body, std::size_t bodyLength) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || channel->answered) return 1;
    if (status < 200 || status > 599 || !AreValidHeaders(headers, headerCount) ||
        (body == nullptr && bodyLength > 0))
        return 1;
    channel->answered = true;
    try {
        HTTPServerResponse& response = channel->response;
        response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status));
        AddHeaders(response, headers, headerCount);
        response.setContentLength64(static_cast<Poco::Int64>(bodyLength));
        response.sendBuffer(bodyLength > 0 ? body : "", bodyLength);
        return 0;
    } catch (...) {
        // The client went away or the headers were refused: the library only learns it failed.
        return 1;
    }
}

int Redirect(void* hostContext, const char* location, const ExtensionHeader* headers,
             std::size_t headerCount) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || channel->answered) return 1;
    if (location == nullptr || *location == '\0' || !IsFieldValue(location) ||
        !AreValidHeaders(headers, headerCount))
        return 1;
    channel->answered = true;
    try {
        HTTPServerResponse& response = channel->response;
        response.setStatusAndReason(HTTPResponse::HTTP_SEE_OTHER);
        AddHeaders(response, headers, headerCount);
        response.set("Location", location);
        response.setContentLength64(0);
        response.send().flush();
        return 0;
    } catch (...) {
        return 1;
    }
}

void LogRefused(const HTTPServerRequest& request, HTTPResponse::HTTPStatus status, std::string_view reason) {
    LogRefusedRequest(request.clientAddress().host().toString(), request.getMethod(), request.getURI(),
                      status, reason);
}

// The one place where a failure inside the host becomes an answer.
void AnswerFailure(HTTPServerRequest& request, HTTPServerResponse& response, const std::string& description) {
    LogRefused(request, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "falha interna: " + description);
    if (!response.sent()) {
        try {
            response.setKeepAlive(false);
            SendText(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, kInternalErrorText);
        } catch (...) {
            // Nothing more to tell a client that cannot be written to.
        }
    }
}

}  // namespace

ExtensionRequestHandler::ExtensionRequestHandler(const ExtensionLibrary& library,
                                                 const HostSettings& settings)
    : library_(library), settings_(settings) {}

bool ExtensionRequestHandler::AnnouncesTooLargeBody(const HTTPServerRequest& request,
                                                    std::size_t maxRequestBytes) {
    return !request.getChunkedTransferEncoding() && request.hasContentLength() &&
           static_cast<std::uint64_t>(request.getContentLength64()) > maxRequestBytes;
}

void ExtensionRequestHandler::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
    try {
        // The body is read even where the library is not called, so the connection stays usable.
        const std::optional<std::string> body = ReadBody(request, response);
        if (!body) return;
        const RequestTarget target = RequestTarget::FromUri(request.getURI());
        const std::string& base = settings_.urlBase;
        if (!base.empty() && target.path == "/") {
            response.redirect(target.query.empty() ? base + "/" : base + "/?" + target.query,
                              HTTPResponse::HTTP_FOUND);
            return;
        }
        const bool underBase = target.path.starts_with('/') &&
                               target.path.compare(0, base.size(), base) == 0 &&
                               (target.path.size() == base.size() || target.path[base.size()] == '/');
        if (!underBase) {
            SendText(response, HTTPResponse::HTTP_NOT_FOUND, "Página não encontrada. / Page not found.\n");
            return;
        }
        CallExtension(request, response, target.path.substr(base.size()), target.query, *body);
    } catch (const Poco::Exception& error) {
        AnswerFailure(request, response, error.displayText());
    } catch (const std::exception& error) {
        AnswerFailure(request, response, error.what());
    } catch (...) {
        AnswerFailure(request, response, "unknown exception");
    }
}

std::optional<std::string> ExtensionRequestHandler::ReadBody(HTTPServerRequest& request,
                                                             HTTPServerResponse& response) const {
    const std::size_t limit = settings_.maxRequestBytes;
    std::istream& stream = request.stream();
    std::string body;
    if (request.getChunkedTransferEncoding()) {
        std::array<char, 16 * 1024> buffer{};
        while (stream) {
            stream.read(buffer.data(), buffer.size());
            const auto received = static_cast<std::size_t>(stream.gcount());
            if (body.size() + received > limit) {
                RefuseTooLarge(request, response);
                return std::nullopt;
            }
            body.append(buffer.data(), received);
        }
    } else if (request.hasContentLength()) {
        if (AnnouncesTooLargeBody(request, limit)) {
            RefuseTooLarge(request, response);
            return std::nullopt;
        }
        body.resize(static_cast<std::size_t>(request.getContentLength64()));
        stream.read(body.data(), static_cast<std::streamsize>(body.size()));
        if (static_cast<std::size_t>(stream.gcount()) != body.size()) stream.setstate(std::ios::badbit);
    }
    // Without a length or chunks a request has no body: reading on would wait for the client to close.
    if (stream.bad()) {
        LogRefused(request, HTTPResponse::HTTP_BAD_REQUEST, "pedido incompleto");
        response.setKeepAlive(false);
        SendText(response, HTTPResponse::HTTP_BAD_REQUEST, "Pedido incompleto. / Incomplete request.\n");
        return std::nullopt;
    }
    return body;
}

void ExtensionRequestHandler::RefuseTooLarge(HTTPServerRequest& request, HTTPServerResponse& response) const {
    LogRefused(request, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
               fmt::format("corpo acima do limite de {} bytes", settings_.maxRequestBytes));
    // The rest of the body is never read, so the connection cannot carry another request.
    response.setKeepAlive(false);
    SendText(response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE,
             fmt::format("Pedido grande demais: o limite é de {0} bytes. / "
                         "Request too large: the limit is {0} bytes.\n",
                         settings_.maxRequestBytes));
    if (auto* implementation = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request))
        DiscardRestOfRequest(implementation->socket());
}

void ExtensionRequestHandler::CallExtension(HTTPServerRequest& request, HTTPServerResponse& response,
                                            const std::string& path, const std::string& query,
                                            const std::string& body) const {
    std::vector<ExtensionHeader> headers;
    headers.reserve(request.size());
    for (const auto& [name, value] : request) headers.push_back({name.c_str(), value.c_str()});

    const std::string host = request.get("Host", "");
    const std::string remoteAddress = request.clientAddress().host().toString();
    ResponseChannel channel{response};

    ExtensionRequest extensionRequest{};
    extensionRequest.size = sizeof extensionRequest;
    extensionRequest.host_context = &channel;
    extensionRequest.method = request.getMethod().c_str();
    extensionRequest.url_base = settings_.urlBase.c_str();
    extensionRequest.path = path.c_str();
    extensionRequest.query = query.c_str();
    extensionRequest.host = host.c_str();
    extensionRequest.remote_address = remoteAddress.c_str();
    extensionRequest.is_https = settings_.behindHttps ? 1 : 0;
    extensionRequest.headers = headers.data();
    extensionRequest.header_count = headers.size();
    extensionRequest.body = body.c_str();
    extensionRequest.body_length = body.size();
    extensionRequest.write_response = &WriteResponse;
    extensionRequest.redirect = &Redirect;

    library_.HandleRequest(extensionRequest);

    if (!channel.answered) {
        LogRefused(request, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "o site não deu resposta");
        SendText(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR,
                 "Erro interno: o site não deu resposta. / Internal error: the site gave no response.\n");
    }
}

}  // namespace host
