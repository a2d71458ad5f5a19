/*
 * Declares pages that open as the menu frame with their title, each built on its getter's first
 * call and shared by reference afterwards.
 */
#include "pages/entry/PlannedPages.h"

#include "pages/entry/FrameOnlyPage.h"

namespace planned_pages {

namespace {

webform::PageClass Planned(const char* className, const char* title, int permission) {
    webform::PageClass pageClass{className, title, permission, {}};
    // The capture copies pageClass before make is assigned, so the copy holds name, title and
    // permission but an empty maker.
    pageClass.make = [pageClass] { return std::make_unique<FrameOnlyPage>(pageClass); };
    return pageClass;
}

}  // namespace

const webform::PageClass& TfmCadProdutos() {
    static const webform::PageClass pageClass = Planned("TfmCadProdutos", "Cadastro de Produtos", 11);
    return pageClass;
}

const webform::PageClass& TfmListaEmpProdutos() {
    static const webform::PageClass pageClass =
        Planned("TfmListaEmpProdutos", "Cadastro de Empresas e Produtos", 11);
    return pageClass;
}

const webform::PageClass& TfmDeclaracao() {
    static const webform::PageClass pageClass = Planned("TfmDeclaracao", "Declaração de Conformidade", 12);
    return pageClass;
}

}  // namespace planned_pages
