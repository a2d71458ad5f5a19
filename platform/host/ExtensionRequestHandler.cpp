#include "platform/host/ExtensionRequestHandler.h"

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>

#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "platform/host/RefusedRequest.h"
#include "platform/host/RequestTarget.h"

namespace host {
namespace {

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
bool IsFramingHeader(std::string_view name) {
    return boost::beast::iequals(name, "Content-Length") ||
           boost::beast::iequals(name, "Transfer-Encoding") || boost::beast::iequals(name, "Connection");
}

void AddHeaders(HttpAnswer& answer, const ExtensionHeader* headers, std::size_t headerCount) {
    for (std::size_t index = 0; index < headerCount; ++index) {
        if (!IsFramingHeader(headers[index].name))
            answer.headers.emplace_back(headers[index].name, headers[index].value);
    }
}

/// What the callbacks reach through host_context: the answer, given once.
struct ResponseChannel {
    HttpAnswer answer;
    bool answered = false;
};

int WriteResponse(void* hostContext, int status, const ExtensionHeader* headers, std::size_t headerCount,
                  const char* body, std::size_t bodyLength) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || channel->answered) return 1;
    if (status < 200 || status > 599 || !AreValidHeaders(headers, headerCount) ||
        (body == nullptr && bodyLength > 0))
        return 1;
    try {
        HttpAnswer answer;
        answer.status = status;
        AddHeaders(answer, headers, headerCount);
        if (bodyLength > 0) answer.body.assign(body, bodyLength);
        channel->answer = std::move(answer);
        channel->answered = true;
        return 0;
    } catch (...) {
        return 1;  // Out of memory: the library only learns it failed.
    }
}

int Redirect(void* hostContext, const char* location, const ExtensionHeader* headers,
             std::size_t headerCount) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || channel->answered) return 1;
    if (location == nullptr || *location == '\0' || !IsFieldValue(location) ||
        !AreValidHeaders(headers, headerCount))
        return 1;
    try {
        HttpAnswer answer;
        answer.status = 303;
        AddHeaders(answer, headers, headerCount);
        answer.headers.emplace_back("Location", location);
        channel->answer = std::move(answer);
        channel->answered = true;
        return 0;
    } catch (...) {
        return 1;
    }
}

HttpAnswer Failure(const ReceivedRequest& request, const std::string& description) {
    LogRefusedRequest(request.clientAddress, request.method, request.target, 500,
                      "falha interna: " + description);
    HttpAnswer answer = HttpAnswer::Text(500, kInternalErrorText);
    answer.close = true;
    return answer;
}

}  // namespace

ExtensionRequestHandler::ExtensionRequestHandler(std::vector<MountedLibrary> libraries,
                                                 const HostSettings& settings)
    : libraries_(std::move(libraries)), settings_(settings) {}

const ExtensionRequestHandler::MountedLibrary* ExtensionRequestHandler::LibraryFor(const std::string& path) const {
    const MountedLibrary* found = nullptr;
    for (const MountedLibrary& mounted : libraries_) {
        const std::string& base = mounted.urlBase;
        const bool under = path.starts_with('/') && path.compare(0, base.size(), base) == 0 &&
                           (path.size() == base.size() || path[base.size()] == '/');
        if (under && (found == nullptr || base.size() > found->urlBase.size())) found = &mounted;
    }
    return found;
}

HttpAnswer ExtensionRequestHandler::Handle(const ReceivedRequest& request) const {
    try {
        const RequestTarget target = RequestTarget::FromUri(request.target);
        const std::string& base = libraries_.front().urlBase;
        if (!base.empty() && target.path == "/") {
            HttpAnswer answer;
            answer.status = 302;
            answer.headers.emplace_back("Location",
                                        target.query.empty() ? base + "/" : base + "/?" + target.query);
            return answer;
        }
        const MountedLibrary* mounted = LibraryFor(target.path);
        if (mounted == nullptr) return HttpAnswer::Text(404, "Página não encontrada. / Page not found.\n");
        const std::string path = target.path.substr(mounted->urlBase.size());
        if (mounted == &libraries_.front() && request.method == "HEAD" && (path.empty() || path == "/")) {
            // What a GET would answer there, without the session that GET would start.
            HttpAnswer answer;
            answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
            answer.headers.emplace_back("Cache-Control", "no-store");
            answer.lengthUnknown = true;
            return answer;
        }
        return CallExtension(*mounted, request, path, target.query);
    } catch (const std::exception& error) {
        return Failure(request, error.what());
    } catch (...) {
        return Failure(request, "unknown exception");
    }
}

HttpAnswer ExtensionRequestHandler::CallExtension(const MountedLibrary& mounted, const ReceivedRequest& request,
                                                  const std::string& path, const std::string& query) const {
    std::vector<ExtensionHeader> headers;
    headers.reserve(request.headers.size());
    for (const auto& [name, value] : request.headers) headers.push_back({name.c_str(), value.c_str()});

    ResponseChannel channel;
    ExtensionRequest extensionRequest{};
    extensionRequest.size = sizeof extensionRequest;
    extensionRequest.host_context = &channel;
    extensionRequest.method = request.method.c_str();
    extensionRequest.url_base = mounted.urlBase.c_str();
    extensionRequest.path = path.c_str();
    extensionRequest.query = query.c_str();
    extensionRequest.host = request.Header("Host").c_str();
    extensionRequest.remote_address = request.clientAddress.c_str();
    extensionRequest.is_https = settings_.behindHttps ? 1 : 0;
    extensionRequest.headers = headers.data();
    extensionRequest.header_count = headers.size();
    extensionRequest.body = request.body.c_str();
    extensionRequest.body_length = request.body.size();
    extensionRequest.write_response = &WriteResponse;
    extensionRequest.redirect = &Redirect;
    extensionRequest.node = settings_.node.c_str();

    mounted.library->HandleRequest(extensionRequest);

    if (!channel.answered) {
        LogRefusedRequest(request.clientAddress, request.method, request.target, 500,
                          "o site não deu resposta");
        return HttpAnswer::Text(
            500, "Erro interno: o site não deu resposta. / Internal error: the site gave no response.\n");
    }
    return std::move(channel.answer);
}

}  // namespace host
