#include "webform/ExtensionEntry.h"

#include <cstddef>
#include <vector>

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
    if (in.size >= offsetof(ExtensionRequest, node) + sizeof in.node) request.node = Text(in.node);
    return request;
}

int Write(const ExtensionRequest& in, const Response& response) {
    std::vector<ExtensionHeader> headers;
    headers.reserve(response.headers.size() + 1);
    if (!response.location.empty()) {
        for (const auto& [name, value] : response.headers) headers.push_back({name.c_str(), value.c_str()});
        return in.redirect(in.host_context, response.location.c_str(), headers.data(), headers.size());
    }
    headers.push_back({"Content-Type", response.contentType.c_str()});
    for (const auto& [name, value] : response.headers) headers.push_back({name.c_str(), value.c_str()});
    return in.write_response(in.host_context, response.status, headers.data(), headers.size(),
                             response.body.data(), response.body.size());
}

}  // namespace

int HandleExtensionRequest(Application& application, ExtensionRequest* request) {
    return HandleExtensionRequest([&](const Request& in) { return application.Handle(in); }, request);
}

int HandleExtensionRequest(const std::function<Response(const Request&)>& answer, ExtensionRequest* request) {
    if (!request || request->size < sizeof(ExtensionRequest) || !request->write_response || !request->redirect)
        return EXTENSION_STATUS_ERROR;
    try {
        const Response response = answer(ToRequest(*request));
        return Write(*request, response) == 0 ? EXTENSION_STATUS_SUCCESS : EXTENSION_STATUS_ERROR;
    } catch (...) {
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
