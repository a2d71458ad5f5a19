// The library's entry points, called by the web host.
#include "app/SiteApplication.h"
#include "data/MailQueueMetrics.h"
#include "data/SiteConnection.h"
#include "extension/extension_interface.h"
#include "webform/ExtensionEntry.h"
#include "webform/ExtensionInstance.h"
#include "common/KeptToTheEnd.h"

namespace {
// Shared by the three entry points below: the first starts it, the second asks it for the running
// application with each request, the last stops it.
webform::ExtensionInstance<webform::Application> application;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtensionVersion* version) {
    return application.Start(
               version, "Certificação TAVO-KEM",
               [] {
                   // Set inside the start callback, before the application is built, so the check
                   // is in place by the time the callback returns.
                   webform::SetHealthCheck(SiteDatabaseAnswers);
                   // Never destroyed: a scrape may come while the library's statics go.
                   [[maybe_unused]] static const auto* mailGauges =
                       platform::KeptToTheEnd(
                           new std::vector<platform::metrics::GaugeRegistration>(ShowMailQueueInMetrics()));
                   return std::shared_ptr<webform::Application>(CreateSiteApplication());
               })
               ? 1
               : 0;
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtensionRequest* request) {
    // Read once into a local, so the application tested here is the same one that handles the
    // request, whatever TerminateExtension does meanwhile.
    const auto running = application.Running();
    if (!running) return EXTENSION_STATUS_ERROR;
    return webform::HandleExtensionRequest(*running, request);
}

__attribute__((visibility("default"))) int TerminateExtension(unsigned /*flags*/) {
    return application.Stop([](webform::Application& stopping) { stopping.Terminate(); }) ? 1 : 0;
}
}
