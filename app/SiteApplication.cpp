/*
 * Builds a new application on each call, after checking the pages and registering the resources
 * once for the whole process.
 */
#include "app/SiteApplication.h"

#include <mutex>

#include "app/TIWServerController.h"
#include "pages/SitePages.h"
#include "pages/entry/TFmPrincipal.h"
#include "webform/Resources.h"

void RegisterSiteAssets();

std::unique_ptr<webform::Application> CreateSiteApplication() {
    static std::once_flag started;
    // If a step throws, the flag stays unset and the next call runs all three again.
    std::call_once(started, [] {
        CheckSitePages();
        webform::RegisterFrameworkResources();
        RegisterSiteAssets();
    });
    return std::make_unique<webform::Application>(TFmPrincipal::Class(),
                                                  std::make_unique<TIWServerController>());
}
