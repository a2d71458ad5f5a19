/*
 * Carries requests between a host's C interface and the framework: the host's struct becomes a
 * Request, a function answers it, and the Response goes back through the host's own callbacks,
 * whole or in pieces. The entry points at the end pass resources, metrics and health to the host
 * through callbacks as well. Exceptions raised while answering are turned into status codes here,
 * because the caller stands behind a C interface. The health check is the one piece of shared
 * state and is read and replaced under its mutex.
 */
#include "webform/ExtensionEntry.h"

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/Metrics.h"
#include "webform/Resources.h"

namespace webform {

namespace {

std::string Text(const char* value) { return value ? std::string(value) : std::string(); }

Request ToRequest(const ExtensionRequest& in) {
    Request request;
    request.method = Text(in.method);
    request.urlBase = Text(in.url_base);
    request.path = Text(in.path);
    request.query = Text(in.query);
    request.host = Text(in.host);
    request.remoteAddress = Text(in.remote_address);
    request.https = in.is_https != 0;
    for (std::size_t i = 0; i < in.header_count; ++i)
        request.headers.emplace_back(Text(in.headers[i].name), Text(in.headers[i].value));
    if (in.body && in.body_length) request.body.assign(in.body, in.body_length);
    // The whole field has to lie within the size the host states: were node 8 bytes at offset 100,
    // size would have to be at least 108.
    if (in.size >= offsetof(ExtensionRequest, node) + sizeof in.node) request.node = Text(in.node);
    return request;
}

// The size is tested before the two callbacks are looked at, since in a shorter struct they would
// be read past its end.
bool TakesPieces(const ExtensionRequest& in) {
    return in.size >= offsetof(ExtensionRequest, write_body) + sizeof in.write_body && in.begin_answer &&
           in.write_body;
}

// Returns 0 on success. The header entries only point into response's strings, so response has to
// outlive the callbacks.
int Write(const ExtensionRequest& in, Response& response) {
    std::vector<ExtensionHeader> headers;
    headers.reserve(response.headers.size() + 1);
    // A redirect sends neither a body nor a Content-Type, and response.status plays no part in it.
    if (!response.location.empty()) {
        for (const auto& [name, value] : response.headers) headers.push_back({name.c_str(), value.c_str()});
        return in.redirect(in.host_context, response.location.c_str(), headers.data(), headers.size());
    }
    headers.push_back({"Content-Type", response.contentType.c_str()});
    for (const auto& [name, value] : response.headers) headers.push_back({name.c_str(), value.c_str()});
    // A host that takes the answer whole gets it so.
    if (!TakesPieces(in)) GatherBody(response);
    // An answer without a writer goes out in one call, even to a host that could take pieces.
    if (!response.writeBody)
        return in.write_response(in.host_context, response.status, headers.data(), headers.size(),
                                 response.body.data(), response.body.size());
    // Status and headers precede the first piece; if the host refuses them, the body is not
    // produced at all.
    if (in.begin_answer(in.host_context, response.status, headers.data(), headers.size()) != 0) return 1;
    try {
        response.writeBody([&](std::string_view piece) {
            // Throwing is the way out of writeBody from within its callback.
            if (!piece.empty() && in.write_body(in.host_context, piece.data(), piece.size()) != 0)
                throw BodyAbandoned();
        });
    } catch (const BodyAbandoned&) {
        // The host takes no more (its client is gone, or asked for the head alone): the answer is what
        // was wanted of it.
    }
    return 0;
}

std::mutex healthMutex;
HealthCheck healthCheck;

void WriteText(const ExtensionWriter& writer, const std::string& text) {
    if (!text.empty()) writer.write(writer.context, text.data(), text.size());
}

}  // namespace

void SetHealthCheck(HealthCheck check) {
    const std::lock_guard lock(healthMutex);
    healthCheck = std::move(check);
}

int HandleExtensionRequest(Application& application, ExtensionRequest* request) {
    return HandleExtensionRequest([&](const Request& in) { return application.Handle(in); }, request);
}

// A nonzero result from Write gives the error status without a 500 answer; only an exception leads
// to that.
int HandleExtensionRequest(const std::function<Response(const Request&)>& answer, ExtensionRequest* request) {
    // A host of an earlier interface hands over less: what was appended since is read only where it is.
    if (!request || request->size < offsetof(ExtensionRequest, node) || !request->write_response ||
        !request->redirect)
        return EXTENSION_STATUS_ERROR;
    try {
        Response response = answer(ToRequest(*request));
        return Write(*request, response) == 0 ? EXTENSION_STATUS_SUCCESS : EXTENSION_STATUS_ERROR;
    } catch (...) {
        // The host's callback is called again here, so it gets a try of its own.
        try {
            static const char body[] = "Erro interno do servidor";
            const ExtensionHeader headers[] = {{"Content-Type", "text/plain; charset=utf-8"},
                                               {"Cache-Control", "no-store"}};
            request->write_response(request->host_context, 500, headers, 2, body, sizeof body - 1);
        } catch (...) {
        }
        return EXTENSION_STATUS_ERROR;
    }
}

}  // namespace webform

extern "C" {

int GetExtensionResources(const ExtensionResourceList* list) {
    if (!list || !list->add) return 1;
    try {
        int failed = 0;
        webform::Resources::Instance().ForEach(
            [&](const std::string& name, const webform::Resources::Resource& resource) {
                const ExtensionResource offered{name.c_str(), resource.contentType.c_str(),
                                                resource.bytes.data(), resource.bytes.size()};
                // One refused resource does not stop the rest, but it makes the final result 1.
                failed |= list->add(list->context, &offered);
            });
        return failed == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int GetExtensionMetrics(const ExtensionWriter* writer) {
    if (!writer || !writer->write) return 1;
    try {
        webform::WriteText(*writer, platform::metrics::Registry::Default().Render());
        return 0;
    } catch (...) {
        return 1;
    }
}

// Returns 1 for healthy and 0 for unhealthy, the reverse of the two functions above, where 0 is
// success.
int GetExtensionHealth(const ExtensionWriter* writer) {
    if (!writer || !writer->write) return 0;
    try {
        webform::HealthCheck check;
        {
            // The check is copied out so that it runs without the lock; a slow one does not hold
            // up SetHealthCheck, and one that calls SetHealthCheck does not deadlock.
            const std::lock_guard lock(webform::healthMutex);
            check = webform::healthCheck;
        }
        std::string why;
        const bool healthy = !check || check(why);
        webform::WriteText(*writer, healthy ? "ok" : why.empty() ? "indisponível" : why);
        return healthy ? 1 : 0;
    } catch (const std::exception& error) {
        webform::WriteText(*writer, error.what());
        return 0;
    } catch (...) {
        return 0;
    }
}
}
