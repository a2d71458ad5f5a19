/*
 * Decides where a received request goes and carries calls between the host's C++ types and the
 * extension's C-style interface. Routing comes first and gives the host's own answer, a static
 * file, or a library index with path and query; only the last kind is for Call. Call keeps a
 * ResponseChannel on its stack and passes it as host_context, through which the callbacks store a
 * whole answer or forward pieces to the sink. Once the channel has accepted an answer, it refuses
 * any further one. What goes wrong on the way becomes a 500 built by Failure, which also logs and
 * counts it.
 */
#include "platform/host/ExtensionRequestHandler.h"

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/host/RefusedRequest.h"
#include "platform/host/RequestTarget.h"

namespace host {
namespace {

// Accepts what HTTP allows as a header name: at least one character, no blanks, control
// characters, separators or bytes from 127 up. "X-Node" passes; "X Node", "X:Node" and "" do not.
bool IsToken(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (u <= 32 || u >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", *c) != nullptr) return false;
    }
    return true;
}

// A tab is the one control character let through. A CR or LF would end the header line early and
// let a value start further headers. An empty value passes, and so do bytes above 127, such as
// UTF-8 text.
bool IsFieldValue(const char* text) {
    if (text == nullptr) return false;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if ((u < 32 && u != '\t') || u == 127) return false;
    }
    return true;
}

// A null array is fine only with a count of zero. The callbacks run this before AddHeaders, which
// builds strings from the pointers and therefore needs them non-null.
bool AreValidHeaders(const ExtensionHeader* headers, std::size_t headerCount) {
    if (headers == nullptr) return headerCount == 0;
    for (std::size_t index = 0; index < headerCount; ++index) {
        if (!IsToken(headers[index].name) || !IsFieldValue(headers[index].value)) return false;
    }
    return true;
}

// The host frames the message itself; these would contradict it.
bool IsFramingHeader(std::string_view name) {
    // Header names ignore case in HTTP, so "content-length" must be caught as well.
    return boost::beast::iequals(name, "Content-Length") ||
           boost::beast::iequals(name, "Transfer-Encoding") || boost::beast::iequals(name, "Connection");
}

// Expects headers that AreValidHeaders accepted. Framing headers are left out silently, so a
// library that sends Content-Length still gets its answer through. It may throw when memory runs
// out; the callers catch that.
void AddHeaders(HttpAnswer& answer, const ExtensionHeader* headers, std::size_t headerCount) {
    for (std::size_t index = 0; index < headerCount; ++index) {
        if (!IsFramingHeader(headers[index].name))
            answer.headers.emplace_back(headers[index].name, headers[index].value);
    }
}

/// What the callbacks reach through host_context: the answer, given once, whole or in pieces.
struct ResponseChannel {
    HttpAnswer answer;
    // Set when an answer is accepted; from then on WriteResponse, Redirect and BeginAnswer return
    // 1.
    bool answered = false;
    // Null when the caller wants the answer whole; BeginAnswer then refuses.
    ExtensionRequestHandler::AnswerSink* sink = nullptr;
    // Set by BeginAnswer. WriteBody requires it, and Call reads it to know that the answer member
    // above was never filled.
    bool inPieces = false;
};

// Takes a whole answer; 0 means stored, 1 refused. Invalid arguments leave the channel as it was,
// so the library may call again with better ones. Statuses below 200 are refused because they are
// interim in HTTP and cannot end a request.
int WriteResponse(void* hostContext, int status, const ExtensionHeader* headers, std::size_t headerCount,
                  const char* body, std::size_t bodyLength) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || channel->answered) return 1;
    if (status < 200 || status > 599 || !AreValidHeaders(headers, headerCount) ||
        (body == nullptr && bodyLength > 0))
        return 1;
    try {
        // Built in a local and moved over at the end: if an allocation throws halfway, the channel
        // still counts as unanswered.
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

// Answers 303, which makes a browser fetch the new address with GET even after a POST. The
// location must be non-empty and pass the same check as a header value, since it becomes one.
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

// Starts an answer in pieces: the status and headers go to the sink at once, and the body follows
// through WriteBody.
int BeginAnswer(void* hostContext, int status, const ExtensionHeader* headers,
                std::size_t headerCount) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || channel->answered || channel->sink == nullptr) return 1;
    if (status < 200 || status > 599 || !AreValidHeaders(headers, headerCount)) return 1;
    try {
        HttpAnswer head;
        head.status = status;
        AddHeaders(head, headers, headerCount);
        // Both flags are set before Begin runs. Even if Begin fails or throws, the library cannot
        // fall back to WriteResponse, and Call reports an answer in pieces instead of sending a
        // second head.
        channel->answered = true;
        channel->inPieces = true;
        return channel->sink->Begin(std::move(head)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// Works only after BeginAnswer has set inPieces, which also guarantees a non-null sink. A null
// pointer is accepted with length 0 and reaches the sink as an empty piece.
int WriteBody(void* hostContext, const char* bytes, std::size_t length) noexcept {
    auto* channel = static_cast<ResponseChannel*>(hostContext);
    if (channel == nullptr || !channel->inPieces || (bytes == nullptr && length > 0)) return 1;
    try {
        return channel->sink->Write(std::string_view(bytes, length)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

}  // namespace

// files_ is filled in the order of libraries_, so one index selects a library and its static
// files; Routed depends on that.
ExtensionRequestHandler::ExtensionRequestHandler(std::vector<MountedLibrary> libraries,
                                                 const HostSettings& settings, HostMetrics& metrics)
    : libraries_(std::move(libraries)), settings_(settings), metrics_(metrics) {
    for (const MountedLibrary& mounted : libraries_)
        files_.emplace_back(*mounted.library, mounted.urlBase, settings_.behindHttps);
}

std::size_t ExtensionRequestHandler::StaticFileCount() const {
    std::size_t count = 0;
    for (const StaticFiles& files : files_) count += files.Count();
    return count;
}

// Compares each base with the path and keeps the longest match. With bases "" and "/a", "/a/x"
// fits both and goes to "/a", while "/ab" fits only "" because the character after "/a" is not a
// slash. A path without a leading slash matches nothing.
std::size_t ExtensionRequestHandler::LibraryFor(const std::string& path) const {
    std::size_t found = HostMetrics::kNoLibrary;
    for (std::size_t index = 0; index < libraries_.size(); ++index) {
        const std::string& base = libraries_[index].urlBase;
        const bool under = path.starts_with('/') && path.compare(0, base.size(), base) == 0 &&
                           (path.size() == base.size() || path[base.size()] == '/');
        if (under && (found == HostMetrics::kNoLibrary || base.size() > libraries_[found].urlBase.size()))
            found = index;
    }
    return found;
}

// The description goes to the operator's log only; the client gets a fixed text, which differs
// just for NoAnswer.
HttpAnswer ExtensionRequestHandler::Failure(const ReceivedRequest& request, Refusal reason,
                                            const std::string& description) const {
    LogRefusedRequest(request.clientAddress, request.method, request.target, 500, description);
    metrics_.CountRefusal(reason);
    return HttpAnswer::Text(500,
                            reason == Refusal::NoAnswer
                                ? "Erro interno: o site não deu resposta. / Internal error: the site gave "
                                  "no response.\n"
                                : kInternalErrorText);
}

// Runs Routed and turns a standard exception into a 500 that also asks for the connection to be
// closed. The route is a new one, so its library stays kNoLibrary.
ExtensionRequestHandler::Route ExtensionRequestHandler::RouteOf(const ReceivedRequest& request,
                                                                bool draining) const {
    try {
        return Routed(request, draining);
    } catch (const std::exception& error) {
        Route route;
        route.answer =
            Failure(request, Refusal::InternalError, "falha interna: " + std::string(error.what()));
        route.answer->close = true;
        return route;
    }
}

// The order of the checks matters: draining, redirect to the base, library lookup, HEAD of the
// start address, static file, and last the library call. At least one library must be mounted,
// since front() is read unconditionally.
ExtensionRequestHandler::Route ExtensionRequestHandler::Routed(const ReceivedRequest& request,
                                                               bool draining) const {
    RequestTarget target = RequestTarget::FromUri(request.target);
    Route route;
    const std::string& base = libraries_.front().urlBase;
    const bool root = target.path == "/";
    // With base "/app" the start addresses are "/", "/app" and "/app/"; with an empty base only
    // "/".
    const bool siteStart = root || (!base.empty() && (target.path == base || target.path == base + "/"));
    // Tested before the redirect, so that "/" gets the 503 directly and not a 302 to an address
    // that would refuse it. Deeper addresses are still served while draining.
    if (draining && siteStart) {
        // New sessions go to another host; a proxy in front tries the next one.
        route.library = 0;
        route.answer =
            HttpAnswer::Text(503, "Servidor parando; tente de novo. / Server stopping; try again.\n");
        route.answer->headers.emplace_back("Retry-After", "1");
        route.answer->close = true;
        return route;
    }
    // The query survives the redirect: "/?x=1" with base "/app" leads to "/app/?x=1".
    if (!base.empty() && root) {
        route.answer = HttpAnswer::Own(302);
        route.answer->headers.emplace_back("Location",
                                           target.query.empty() ? base + "/" : base + "/?" + target.query);
        return route;
    }
    route.library = LibraryFor(target.path);
    if (route.library == HostMetrics::kNoLibrary) {
        route.answer = HttpAnswer::NotFound();
        return route;
    }
    // With base "/app", "/app/r/a.css" leaves "/r/a.css" and "/app" leaves an empty path.
    route.path = target.path.substr(libraries_[route.library].urlBase.size());
    const bool readOnly = request.method == "GET" || request.method == "HEAD";
    if (route.library == 0 && request.method == "HEAD" && (route.path.empty() || route.path == "/")) {
        // What a GET would answer there, without the session that GET would start.
        route.answer = HttpAnswer::Own(200);
        route.answer->headers.emplace(route.answer->headers.begin(), "Content-Type",
                                      "text/html; charset=utf-8");
        route.answer->lengthUnknown = true;
        return route;
    }
    // Find gets the name without "/r/", so "/r/a.css" is looked up as "a.css". An unknown name is
    // no 404 here: it falls through to the library, as do other methods than GET and HEAD.
    if (readOnly && route.path.starts_with("/r/")) {
        route.file = files_[route.library].Find(route.path.substr(3));
        if (route.file != nullptr) return route;
    }
    route.query = std::move(target.query);
    return route;
}

// Expects a route without answer or file. The request handed over only borrows its strings from
// the request, route, settings and mounted library, and the channel dies with this call, so the
// pointers are good only while HandleRequest runs.
HttpAnswer ExtensionRequestHandler::Call(const ReceivedRequest& request, const Route& route,
                                         AnswerSink* sink) const {
    try {
        // at() throws for kNoLibrary, so a route without a library ends in the 500 below and not
        // in an invalid access.
        const MountedLibrary& mounted = libraries_.at(route.library);
        std::vector<ExtensionHeader> headers;
        headers.reserve(request.headers.size());
        // Bound by reference because c_str() must point into request.headers; copies would be gone
        // after each pass and leave dangling pointers.
        for (const auto& [name, value] : request.headers) headers.push_back({name.c_str(), value.c_str()});

        ResponseChannel channel;
        channel.sink = sink;
        // Zeroed first, so begin_answer and write_body stay null when there is no sink.
        ExtensionRequest extensionRequest{};
        extensionRequest.size = sizeof extensionRequest;
        extensionRequest.host_context = &channel;
        extensionRequest.method = request.method.c_str();
        extensionRequest.url_base = mounted.urlBase.c_str();
        extensionRequest.path = route.path.c_str();
        extensionRequest.query = route.query.c_str();
        extensionRequest.host = request.Header("Host").c_str();
        extensionRequest.remote_address = request.clientAddress.c_str();
        extensionRequest.is_https = settings_.behindHttps ? 1 : 0;
        extensionRequest.headers = headers.data();
        extensionRequest.header_count = headers.size();
        extensionRequest.body = request.body.c_str();
        // The length travels beside the pointer because a body may contain zero bytes.
        extensionRequest.body_length = request.body.size();
        extensionRequest.write_response = &WriteResponse;
        extensionRequest.redirect = &Redirect;
        extensionRequest.node = settings_.node.c_str();
        if (sink != nullptr) {
            extensionRequest.begin_answer = &BeginAnswer;
            extensionRequest.write_body = &WriteBody;
        }

        // The returned status matters only for an answer in pieces; a whole answer that the
        // channel accepted is sent whatever the status says.
        const int status = mounted.library->HandleRequest(extensionRequest);

        if (channel.inPieces) {
            HttpAnswer sent;
            sent.sentInPieces = true;
            // A library that failed after its first piece: the answer must not look whole.
            sent.close = status != EXTENSION_STATUS_SUCCESS;
            if (sent.close) LogRefusedRequest(request.clientAddress, request.method, request.target, 200,
                                              "resposta em partes interrompida pelo site");
            return sent;
        }
        if (!channel.answered) return Failure(request, Refusal::NoAnswer, "o site não deu resposta");
        return std::move(channel.answer);
    } catch (const std::exception& error) {
        HttpAnswer answer =
            Failure(request, Refusal::InternalError, "falha interna: " + std::string(error.what()));
        answer.close = true;
        return answer;
    } catch (...) {
        HttpAnswer answer = Failure(request, Refusal::InternalError, "falha interna: unknown exception");
        answer.close = true;
        return answer;
    }
}

}  // namespace host
