// The library's entry points, called by the web host.
#include <cstring>
#include <memory>
#include <mutex>

#include "app/SiteApplication.h"
#include "extension/extension_interface.h"
#include "webform/ExtensionEntry.h"

namespace {
std::mutex applicationMutex;
std::shared_ptr<webform::Application> application;

std::shared_ptr<webform::Application> Running() {
    std::lock_guard lock(applicationMutex);
    return application;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtensionVersion* version) {
    try {
        if (!version) return 0;
        version->interface_version = EXTENSION_INTERFACE_VERSION;
        std::strncpy(version->description, "Certificação TAVO-KEM", sizeof version->description - 1);
        version->description[sizeof version->description - 1] = '\0';
        std::lock_guard lock(applicationMutex);
        if (!application) application = CreateSiteApplication();
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtensionRequest* request) {
    const auto running = Running();
    if (!running) return EXTENSION_STATUS_ERROR;
    return webform::HandleExtensionRequest(*running, request);
}

__attribute__((visibility("default"))) int TerminateExtension(unsigned /*flags*/) {
    try {
        std::shared_ptr<webform::Application> stopping;
        {
            std::lock_guard lock(applicationMutex);
            stopping.swap(application);
        }
        if (stopping) stopping->Terminate();
        return 1;
    } catch (...) {
        return 0;
    }
}
}
