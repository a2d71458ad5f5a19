#pragma once

#include <memory>

#include "database/DataSource.h"
#include "pages/entry/FramedPage.h"
#include "pages/products/ProductDetailForm.h"
#include "webform/controls/Button.h"
#include "webform/controls/Region.h"
#include "webform/controls/TextLines.h"
#include "webform/databound/DBGrid.h"
#include "webform/databound/DBNavigator.h"

/// Product registration ("Cadastro de Produtos"): a participant's own
/// products, listed with their status, added, edited and deleted through
/// SDSProdutos, whose rules write each change at once.
class TfmCadProdutos : public FramedPage {
  public:
    static const webform::PageClass& Class();
    /// The instructions above the navigator, line by line.
    static const std::vector<std::string>& Instructions();

    TfmCadProdutos();

    database::DataSource DSProdutos;
    webform::Region* Itens;
    webform::TextLines* IWText1;
    webform::DBNavigator* IWDBNavigator1;
    webform::Region* RegionGrid;
    webform::DBGrid* GrdAssociado;
    webform::Region* RegionDetalhe;
    std::unique_ptr<ProductDetailForm> Detalhe;
    webform::Button* IWButton1;
    webform::Button* IWButton2;

    void IWAppFormCreate();
    void IWDBNavigator1Edit();
    void IWDBNavigator1Post();
    void IWButton1Click();
    void IWButton2Click();
    void FramMenu1IWImageFile11Click();

  private:
    void ShowList();
    void ShowDetail();
};
