#include "pages/entry/PlannedPages.h"

#include "pages/entry/FrameOnlyPage.h"

namespace planned_pages {

namespace {

webform::PageClass Planned(const char* className, const char* title, int permission) {
    webform::PageClass pageClass{className, title, permission, {}};
    pageClass.make = [pageClass] { return std::make_unique<FrameOnlyPage>(pageClass); };
    return pageClass;
}

}  // namespace

const webform::PageClass& TFmUsuarios() {
    static const webform::PageClass pageClass = Planned("TFmUsuarios", "Usuários do Sistema", 9);
    return pageClass;
}

const webform::PageClass& TFmGrupoPermissoes() {
    static const webform::PageClass pageClass =
        Planned("TFmGrupoPermissoes", "Grupos e Permissões do Sistema", 8);
    return pageClass;
}

const webform::PageClass& TfmInfoUsuario() {
    static const webform::PageClass pageClass = Planned("TfmInfoUsuario", "Mudança de Senha do Usuário", 0);
    return pageClass;
}

}  // namespace planned_pages
