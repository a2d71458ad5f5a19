// A stand-in for the site, built as a loadable module: it echoes what the
// host handed over and, by path, misbehaves the ways a site can.
//   /redirect            redirect with a cookie
//   /silent              return without an answer
//   /sleep               note "request-started", wait, then answer
//   /wait                note "request-started", wait for the file "release", then answer
//   /twice               answer, then try both callbacks again
//   /twice-result        what those second calls returned
//   /invalid-arguments   callbacks with bad arguments, then a good answer
//   /log                 a line in the operator's log, then an answer
//   /pieces?rows=N       an answer in pieces, one line "linha <i>" each; with "&wait" it waits for the file
//                        "release" after the first; with "&fail" it fails after them; a refused piece
//                        notes its number in "pieces-stopped"
//   anything else        the request's fields as `name=value` lines
// Every call is noted as "<method> <path>" in the marker file "requests".
// HOST_TEST_MARKER_DIR names the folder for the marker files;
// HOST_TEST_INTERFACE_VERSION overrides the version it reports.
//
// Its resources are r/estilo.css and r/nada.txt (empty); its metrics a
// counter of its requests; its health what HOST_TEST_HEALTH says: "fail"
// (unhealthy), "slow" (healthy after 3 s), anything else healthy. Built with
// HOST_TEST_WITHOUT_OPTIONAL it has none of these entry points.

#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/Log.h"
#include "platform/extension/extension_interface.h"

#define EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> activeRequests{0};
std::atomic<int> handledRequests{0};
std::atomic<int> secondWriteResult{-1};
std::atomic<int> secondRedirectResult{-1};

void AppendMarker(const char* name, const std::string& line) {
    const char* folder = std::getenv("HOST_TEST_MARKER_DIR");
    if (folder == nullptr) return;
    std::ofstream(std::string(folder) + "/" + name, std::ios::app) << line << '\n';
}

int Answer(ExtensionRequest* request, const std::string& body) {
    const ExtensionHeader headers[] = {{"Content-Type", "text/plain; charset=utf-8"}};
    return request->write_response(request->host_context, 200, headers, 1, body.data(), body.size());
}

std::string Echo(const ExtensionRequest* request) {
    std::string text;
    const auto line = [&](const std::string& name, const std::string& value) {
        text += name + "=" + value + "\n";
    };
    line("method", request->method);
    line("url_base", request->url_base);
    line("path", request->path);
    line("query", request->query);
    line("host", request->host);
    line("remote_address", request->remote_address);
    line("is_https", std::to_string(request->is_https));
    for (size_t index = 0; index < request->header_count; ++index)
        line(std::string("header.") + request->headers[index].name, request->headers[index].value);
    line("body_length", std::to_string(request->body_length));
    line("body", std::string(request->body, request->body_length));
    return text;
}

struct ActiveRequest {
    ActiveRequest() { ++activeRequests; }
    ~ActiveRequest() { --activeRequests; }
};

}  // namespace

EXTENSION_EXPORT int GetExtensionVersion(ExtensionVersion* version) {
    const char* forced = std::getenv("HOST_TEST_INTERFACE_VERSION");
    version->interface_version = forced != nullptr ? static_cast<unsigned>(std::strtoul(forced, nullptr, 10))
                                                   : EXTENSION_INTERFACE_VERSION;
    std::snprintf(version->description, sizeof version->description, "host test extension");
    return 1;
}

EXTENSION_EXPORT int HttpExtensionProc(ExtensionRequest* request) {
    const ActiveRequest active;
    ++handledRequests;
    const std::string path = request->path;
    void* context = request->host_context;
    AppendMarker("requests", std::string(request->method) + " " + path);

    if (path == "/redirect") {
        const ExtensionHeader cookies[] = {{"Set-Cookie", "sessao=abc; Path=/"},
                                           {"Set-Cookie", "tema=claro"}};
        request->redirect(context, "/destino?x=1", cookies, 2);
    } else if (path == "/silent") {
        // No answer: the host must give one.
    } else if (path == "/sleep") {
        AppendMarker("request-started", "started");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Answer(request, "slept");
    } else if (path == "/wait") {
        AppendMarker("request-started", "started");
        const char* folder = std::getenv("HOST_TEST_MARKER_DIR");
        const std::string release = std::string(folder != nullptr ? folder : ".") + "/release";
        for (int waited = 0; waited < 1000 && !std::ifstream(release); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Answer(request, "released");
    } else if (path == "/twice") {
        Answer(request, "first");
        secondWriteResult = request->write_response(context, 200, nullptr, 0, "second", 6);
        secondRedirectResult = request->redirect(context, "/elsewhere", nullptr, 0);
    } else if (path == "/twice-result") {
        Answer(request, "write=" + std::to_string(secondWriteResult) +
                            " redirect=" + std::to_string(secondRedirectResult));
    } else if (path == "/pieces") {
        const std::string query = request->query;
        const auto rowsAt = query.find("rows=");
        const long rows = rowsAt == std::string::npos ? 0 : std::strtol(query.c_str() + rowsAt + 5, nullptr, 10);
        if (request->size < offsetof(ExtensionRequest, write_body) + sizeof request->write_body ||
            request->begin_answer == nullptr) {
            Answer(request, "no pieces");
        } else {
            const ExtensionHeader headers[] = {{"Content-Type", "text/csv; charset=utf-8"}};
            request->begin_answer(context, 200, headers, 1);
            for (long row = 0; row < rows; ++row) {
                const std::string line = "linha " + std::to_string(row) + "\r\n";
                if (request->write_body(context, line.data(), line.size()) != 0) {
                    AppendMarker("pieces-stopped", std::to_string(row));
                    break;
                }
                if (row == 0 && query.find("wait") != std::string::npos) {
                    const char* folder = std::getenv("HOST_TEST_MARKER_DIR");
                    const std::string release = std::string(folder != nullptr ? folder : ".") + "/release";
                    for (int waited = 0; waited < 1000 && !std::ifstream(release); ++waited)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (query.find("fail") != std::string::npos) return EXTENSION_STATUS_ERROR;
        }
    } else if (path == "/log") {
        platform::log::Info("site", "linha da biblioteca");
        Answer(request, "logged");
    } else if (path == "/invalid-arguments") {
        const ExtensionHeader injected[] = {{"X-Injected", "a\r\nSet-Cookie: evil=1"}};
        const ExtensionHeader badName[] = {{"Bad Name", "x"}};
        const ExtensionHeader nullName[] = {{nullptr, "x"}};
        std::string results;
        results += "injected=" + std::to_string(request->write_response(context, 200, injected, 1, "x", 1));
        results += " bad_name=" + std::to_string(request->write_response(context, 200, badName, 1, "x", 1));
        results += " null_name=" + std::to_string(request->write_response(context, 200, nullName, 1, "x", 1));
        results +=
            " null_headers=" + std::to_string(request->write_response(context, 200, nullptr, 2, "x", 1));
        results +=
            " null_body=" + std::to_string(request->write_response(context, 200, nullptr, 0, nullptr, 5));
        results += " status_42=" + std::to_string(request->write_response(context, 42, nullptr, 0, "x", 1));
        results +=
            " redirect_injected=" + std::to_string(request->redirect(context, "/a\r\nX: y", nullptr, 0));
        results += " redirect_null=" + std::to_string(request->redirect(context, nullptr, nullptr, 0));
        Answer(request, results);
    } else {
        Answer(request, Echo(request));
    }
    return EXTENSION_STATUS_SUCCESS;
}

#ifndef HOST_TEST_WITHOUT_OPTIONAL
const char kStyleSheet[] = "body { color: #333; }\n";

EXTENSION_EXPORT int GetExtensionResources(const ExtensionResourceList* list) {
    const ExtensionResource resources[] = {
        {"estilo.css", "text/css; charset=utf-8", kStyleSheet, sizeof kStyleSheet - 1},
        {"nada.txt", "text/plain; charset=utf-8", nullptr, 0}};
    int failed = 0;
    for (const ExtensionResource& resource : resources) failed |= list->add(list->context, &resource);
    return failed;
}

EXTENSION_EXPORT int GetExtensionMetrics(const ExtensionWriter* writer) {
    const std::string text =
        "# HELP teste_pedidos_total Pedidos atendidos.\n# TYPE teste_pedidos_total counter\n"
        "teste_pedidos_total " +
        std::to_string(handledRequests) + "\n";
    // In two pieces, as a library may write it.
    writer->write(writer->context, text.data(), 20);
    writer->write(writer->context, text.data() + 20, text.size() - 20);
    return 0;
}

EXTENSION_EXPORT int GetExtensionHealth(const ExtensionWriter* writer) {
    const char* health = std::getenv("HOST_TEST_HEALTH");
    const std::string mode = health != nullptr ? health : "";
    if (mode == "fail") {
        writer->write(writer->context, "banco fora", 10);
        return 0;
    }
    if (mode == "slow") std::this_thread::sleep_for(std::chrono::seconds(3));
    writer->write(writer->context, "ok", 2);
    return 1;
}
#endif

#ifndef HOST_TEST_WITHOUT_TERMINATE
EXTENSION_EXPORT int TerminateExtension(unsigned /*flags*/) {
    AppendMarker("terminated", "terminated active=" + std::to_string(activeRequests));
    return 1;
}
#endif
