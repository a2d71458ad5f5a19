#include "pages/SitePages.h"

#include <set>
#include <stdexcept>

#include "pages/administration/TFmGrupoPermissoes.h"
#include "pages/administration/TFmUsuarios.h"
#include "pages/administration/TfmInfoUsuario.h"
#include "pages/entry/TFmMenu.h"
#include "pages/entry/TFmPrincipal.h"
#include "pages/entry/TfmAboutBox.h"
#include "pages/entry/TfmEnvioSenha.h"
#include "pages/products/TfmCadProdutos.h"
#include "pages/products/TfmDeclaracao.h"
#include "pages/products/TfmListaEmpProdutos.h"
#include "pages/registration/TfmCadAuditor.h"
#include "pages/registration/TfmCadConsultor.h"
#include "pages/registration/TfmCadEmpresas.h"

const std::vector<const webform::PageClass*>& SitePages() {
    static const std::vector<const webform::PageClass*> pages = {
        &TFmPrincipal::Class(),
        &TFmMenu::Class(),
        &TfmAboutBox::Class(),
        &TfmEnvioSenha::Class(),
        &TfmCadEmpresas::Class(),
        &TfmCadAuditor::Class(),
        &TfmCadConsultor::Class(),
        &TfmCadProdutos::Class(),
        &TfmDeclaracao::Class(),
        &TfmListaEmpProdutos::Class(),
        &TFmUsuarios::Class(),
        &TFmGrupoPermissoes::Class(),
        &TfmInfoUsuario::Class(),
    };
    return pages;
}

void CheckSitePages() {
    std::set<std::string> names;
    for (const webform::PageClass* page : SitePages()) {
        if (!names.insert(page->className).second)
            throw std::logic_error("A página " + page->className + " foi declarada duas vezes.");
        if (page->title.empty() || !page->make)
            throw std::logic_error("A página " + page->className + " não tem título ou não pode ser criada.");
    }
}
