/*
 * Resolves a page class name to something that can make the page: first the process-wide
 * registrations, then a fixed table of known names and titles, from which a frame-only page is
 * built. One mutex guards the registration map; the table is constant and is read without it.
 */
#include "pages/entry/PageCatalog.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "pages/entry/FrameOnlyPage.h"

namespace {

struct KnownPage {
    const char* className;
    const char* title;
};

// The pages the entry pages open, with the titles their frames show.
constexpr KnownPage kKnownPages[] = {
    {"TfmCadEmpresas", "Cadastro de Empresas/Instituições"},
    {"TfmCadAuditor", "Cadastro de Auditor"},
    {"TfmCadConsultor", "Cadastro de Consultor"},
    {"TfmCadProdutos", "Cadastro de Produtos"},
    {"TfmListaEmpProdutos", "Cadastro de Empresas e Produtos"},
    {"TfmDeclaracao", "Declaração de Conformidade"},
    {"TFmUsuarios", "Usuários do Sistema"},
    {"TFmGrupoPermissoes", "Grupos e Permissões do Sistema"},
    {"TfmInfoUsuario", "Mudança de Senha do Usuário"},
};

std::mutex catalogMutex;
// A function-local static exists from the first call on, so registrations made during static
// initialisation find the map ready.
std::map<std::string, webform::PageClass>& Registered() {
    static std::map<std::string, webform::PageClass> registered;
    return registered;
}

}  // namespace

void PageCatalog::Register(webform::PageClass pageClass) {
    std::lock_guard lock(catalogMutex);
    // Copied before the move below, which may leave pageClass.className empty.
    const std::string name = pageClass.className;
    Registered()[name] = std::move(pageClass);
}

void PageCatalog::Unregister(const std::string& className) {
    std::lock_guard lock(catalogMutex);
    Registered().erase(className);
}

webform::PageClass PageCatalog::Find(const std::string& className) {
    {
        std::lock_guard lock(catalogMutex);
        const auto found = Registered().find(className);
        // The copy is made under the lock, so a later Unregister cannot affect the caller.
        if (found != Registered().end()) return found->second;
    }
    const std::string title = TitleOf(className);
    if (title.empty()) throw std::invalid_argument("Página desconhecida: " + className);
    return webform::PageClass{
        className, [className, title] { return std::make_unique<FrameOnlyPage>(className, title); }};
}

std::string PageCatalog::TitleOf(const std::string& className) {
    for (const KnownPage& page : kKnownPages)
        if (className == page.className) return page.title;
    return {};
}
