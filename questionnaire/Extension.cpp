// The service's entry points, called by the web host.
#include "data/SiteConnection.h"
#include "extension/extension_interface.h"
#include "questionnaire/QuestionnaireService.h"
#include "webform/ExtensionEntry.h"
#include "webform/ExtensionInstance.h"

namespace {
// One instance shared by the three entry points: Start fills it, Running hands it out and Stop
// ends it.
webform::ExtensionInstance<QuestionnaireService> service;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtensionVersion* version) {
    return service.Start(version, "Certificação TAVO-KEM - serviço do questionário",
                         [] {
                             // Set before the service is made, so the health entry point asks the
                             // site's database instead of answering with the default for no check.
                             webform::SetHealthCheck(SiteDatabaseAnswers);
                             return std::make_shared<QuestionnaireService>();
                         })
               ? 1
               : 0;
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtensionRequest* request) {
    // Held in a local until the request is answered, so the service outlives the call below, the
    // writing of a long body included.
    const auto running = service.Running();
    if (!running) return EXTENSION_STATUS_ERROR;
    return webform::HandleExtensionRequest([&](const webform::Request& in) { return running->Handle(in); }, request);
}

__attribute__((visibility("default"))) int TerminateExtension(unsigned /*flags*/) {
    return service.Stop() ? 1 : 0;
}
}
