#include "app/SiteApplication.h"

#include <mutex>

#include "app/TIWServerController.h"
#include "pages/entry/TFmPrincipal.h"
#include "pages/registration/RegistrationPages.h"
#include "webform/Resources.h"

void RegisterSiteAssets();

std::unique_ptr<webform::Application> CreateSiteApplication() {
    static std::once_flag resourcesRegistered;
    std::call_once(resourcesRegistered, [] {
        webform::RegisterFrameworkResources();
        RegisterSiteAssets();
        RegisterRegistrationPages();
    });
    return std::make_unique<webform::Application>(webform::PageClassOf<TFmPrincipal>(),
                                                  std::make_unique<TIWServerController>());
}
