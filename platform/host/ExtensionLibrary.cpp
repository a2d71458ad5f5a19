#include "platform/host/ExtensionLibrary.h"

#include <dlfcn.h>
#include <fmt/format.h>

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
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
        throw std::runtime_error(fmt::format("{} has no entry point {}: {}", path, name, LastLoaderError()));
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

void ExtensionLibrary::Unloader::operator()(void* handle) const {
    dlclose(handle);
}

ExtensionLibrary::ExtensionLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW: a library with an unresolved symbol fails here, not at its first request.
    handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle_) throw std::runtime_error(fmt::format("cannot load {}: {}", path, LastLoaderError()));

    const auto getExtensionVersion =
        Resolve<GetExtensionVersionFunction>(handle_.get(), path, "GetExtensionVersion");
    httpExtensionProc_ = Resolve<HttpExtensionProcFunction>(handle_.get(), path, "HttpExtensionProc");
    terminateExtension_ = Resolve<TerminateExtensionFunction>(handle_.get(), path, "TerminateExtension");

    ExtensionVersion version{};
    if (getExtensionVersion(&version) == 0)
        throw std::runtime_error(fmt::format("{} refused to start (GetExtensionVersion failed)", path));
    if (version.interface_version != EXTENSION_INTERFACE_VERSION)
        throw std::runtime_error(fmt::format("{} speaks interface version {}, this host speaks {}", path,
                                             version.interface_version, EXTENSION_INTERFACE_VERSION));
    description_.assign(version.description, strnlen(version.description, sizeof version.description));
}

ExtensionLibrary::~ExtensionLibrary() {
    Terminate();
}

int ExtensionLibrary::HandleRequest(ExtensionRequest& request) const {
    return httpExtensionProc_(&request);
}

void ExtensionLibrary::Terminate() {
    if (terminated_) return;
    terminated_ = true;
    terminateExtension_(0);
}

}  // namespace host
