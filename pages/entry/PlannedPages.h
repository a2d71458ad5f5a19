#pragma once

#include "webform/Page.h"

/// The pages the menu frame opens that the site does not build yet, each
/// declared with its title and permission: until its own class replaces it,
/// each opens as the frame with its title.
namespace planned_pages {

const webform::PageClass& TfmCadProdutos();
const webform::PageClass& TfmListaEmpProdutos();
const webform::PageClass& TfmDeclaracao();

}  // namespace planned_pages
