/*
 * Loads an extension library and wraps its C entry points in C++ calls. The constructor resolves
 * the required functions, performs the version handshake and then looks up the optional ones,
 * whose absence shows as a null pointer that the matching method tests first. Text and resources
 * come back through callbacks that get their target as a context pointer and let no exception into
 * the library. Terminate ends the library's work before it is unloaded.
 */
#include "platform/host/ExtensionLibrary.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

namespace host {
namespace {

std::string LastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

template <typename Function>
Function Resolve(void* handle, const std::string& path, const char* name) {
    // Clears an earlier error, so the message reported below belongs to this lookup.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
        throw std::runtime_error(fmt::format("{} has no entry point {}: {}", path, name, LastLoaderError()));
    return reinterpret_cast<Function>(symbol);
}

template <typename Function>
Function ResolveOptional(void* handle, const char* name) {
    // A missing symbol gives a null pointer, not an error; callers must test for it before
    // calling.
    return reinterpret_cast<Function>(dlsym(handle, name));
}

/// What a library writes through an ExtensionWriter.
struct Written {
    std::string text;
    bool failed = false;
};

// The caller is behind a C interface, so a failed allocation is noted in the flag instead of
// thrown. The flag stays set, as the text may then lack a piece.
void AppendText(void* context, const char* text, size_t length) noexcept {
    auto& written = *static_cast<Written*>(context);
    try {
        if (text != nullptr) written.text.append(text, length);
    } catch (...) {
        written.failed = true;
    }
}

}  // namespace

void ExtensionLibrary::Unloader::operator()(void* handle) const {
    dlclose(handle);
}

ExtensionLibrary::ExtensionLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW: a library with an unresolved symbol fails here, not at its first request.
    handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) throw std::runtime_error(fmt::format("cannot load {}: {}", path, LastLoaderError()));

    // If a step from here on throws, the destructor does not run, but handle_ is already a
    // finished member and still unloads the library.
    const auto getExtensionVersion =
        Resolve<GetExtensionVersionFunction>(handle_.get(), path, "GetExtensionVersion");
    httpExtensionProc_ = Resolve<HttpExtensionProcFunction>(handle_.get(), path, "HttpExtensionProc");
    terminateExtension_ = Resolve<TerminateExtensionFunction>(handle_.get(), path, "TerminateExtension");

    ExtensionVersion version{};
    // Zero means failure here, whereas the optional resource and metrics functions return zero for
    // success.
    if (getExtensionVersion(&version) == 0)
        throw std::runtime_error(fmt::format("{} refused to start (GetExtensionVersion failed)", path));
    if (version.interface_version != EXTENSION_INTERFACE_VERSION)
        throw std::runtime_error(fmt::format("{} speaks interface version {}, this host speaks {}", path,
                                             version.interface_version, EXTENSION_INTERFACE_VERSION));
    // strnlen stops at the end of the array, so a description that fills it without a terminating
    // NUL is not read past its end.
    description_.assign(version.description, strnlen(version.description, sizeof version.description));

    getResources_ = ResolveOptional<GetExtensionResourcesFunction>(handle_.get(), "GetExtensionResources");
    getMetrics_ = ResolveOptional<GetExtensionMetricsFunction>(handle_.get(), "GetExtensionMetrics");
    getHealth_ = ResolveOptional<GetExtensionHealthFunction>(handle_.get(), "GetExtensionHealth");
    struct stat status {};
    // If stat fails, modified_ keeps its earlier value and loading still succeeds.
    if (stat(path.c_str(), &status) == 0) modified_ = status.st_mtime;
}

ExtensionLibrary::~ExtensionLibrary() {
    // Runs in the destructor body, before the members are destroyed, so the library's code is
    // still loaded when it is called.
    Terminate();
}

int ExtensionLibrary::HandleRequest(ExtensionRequest& request) const {
    return httpExtensionProc_(&request);
}

bool ExtensionLibrary::ListResources(const std::function<void(const ExtensionResource&)>& take) const {
    if (getResources_ == nullptr) return false;
    // A lambda without captures is needed to become a C function pointer, so take travels through
    // the context pointer. Both live on this stack frame, so the library must not keep the list
    // after the call.
    struct Taking {
        const std::function<void(const ExtensionResource&)>& take;
    } taking{take};
    const ExtensionResourceList list{&taking, [](void* context, const ExtensionResource* resource) noexcept {
                                         // Null bytes are accepted only with length 0, an empty
                                         // file; a null name or content type is refused.
                                         if (resource == nullptr || resource->name == nullptr ||
                                             resource->content_type == nullptr ||
                                             (resource->bytes == nullptr && resource->length > 0))
                                             return 1;
                                         try {
                                             static_cast<Taking*>(context)->take(*resource);
                                             return 0;
                                         } catch (...) {
                                             // An exception from take becomes a non-zero result,
                                             // which tells the library that this resource was not
                                             // taken.
                                             return 1;
                                         }
                                     }};
    return getResources_(&list) == 0;
}

std::optional<std::string> ExtensionLibrary::Metrics() const {
    if (getMetrics_ == nullptr) return std::nullopt;
    Written written;
    const ExtensionWriter writer{&written, &AppendText};
    // Text with a failed append is dropped whole, even when the library reports success.
    if (getMetrics_(&writer) != 0 || written.failed) return std::nullopt;
    return std::move(written.text);
}

ExtensionLibrary::Health ExtensionLibrary::CheckHealth() const {
    // A library that offers no health check counts as healthy.
    if (getHealth_ == nullptr) return {true, "ok"};
    Written written;
    const ExtensionWriter writer{&written, &AppendText};
    // Only exactly 1 means healthy; other non-zero values do not.
    const bool healthy = getHealth_(&writer) == 1;
    return {healthy && !written.failed, std::move(written.text)};
}

void ExtensionLibrary::Terminate() {
    if (terminated_) return;
    // Set before the call, so an explicit Terminate followed by the destructor reaches the library
    // once.
    terminated_ = true;
    terminateExtension_(0);
}

}  // namespace host
