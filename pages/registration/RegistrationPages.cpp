/*
 * Adds the three participant pages to the page catalogue by type, which lets them be opened by
 * name.
 */
#include "pages/registration/RegistrationPages.h"

#include "pages/entry/PageCatalog.h"
#include "pages/registration/TfmCadAuditor.h"
#include "pages/registration/TfmCadConsultor.h"
#include "pages/registration/TfmCadEmpresas.h"

void RegisterRegistrationPages() {
    PageCatalog::Register<TfmCadEmpresas>();
    PageCatalog::Register<TfmCadAuditor>();
    PageCatalog::Register<TfmCadConsultor>();
}
