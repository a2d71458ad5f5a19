// The service's entry points, called by the web host.
#include <cstring>
#include <memory>
#include <mutex>

#include "extension/extension_interface.h"
#include "questionnaire/QuestionnaireService.h"
#include "webform/ExtensionEntry.h"

namespace {
std::mutex serviceMutex;
std::shared_ptr<QuestionnaireService> service;

std::shared_ptr<QuestionnaireService> Running() {
    std::lock_guard lock(serviceMutex);
    return service;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtensionVersion* version) {
    try {
        if (!version) return 0;
        version->interface_version = EXTENSION_INTERFACE_VERSION;
        std::strncpy(version->description, "Certificação TAVO-KEM - serviço do questionário",
                     sizeof version->description - 1);
        version->description[sizeof version->description - 1] = '\0';
        std::lock_guard lock(serviceMutex);
        if (!service) service = std::make_shared<QuestionnaireService>();
        return 1;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtensionRequest* request) {
    const auto running = Running();
    if (!running) return EXTENSION_STATUS_ERROR;
    return webform::HandleExtensionRequest([&](const webform::Request& in) { return running->Handle(in); }, request);
}

__attribute__((visibility("default"))) int TerminateExtension(unsigned /*flags*/) {
    std::lock_guard lock(serviceMutex);
    service.reset();
    return 1;
}
}
