#pragma once

#include <memory>

#include "database/DataSource.h"
#include "pages/entry/FramedPage.h"
#include "pages/products/ProductDetailForm.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"
#include "webform/databound/DBCheckBox.h"
#include "webform/databound/DBGrid.h"
#include "webform/databound/DBNavigator.h"

/// Companies and products ("Cadastro de Empresas e Produtos"): the staff's
/// list of every company's products, searched by the sort column, with the
/// detail form that corrects a product and authorises its publication.
class TfmListaEmpProdutos : public FramedPage {
  public:
    static const webform::PageClass& Class();

    TfmListaEmpProdutos();

    database::DataSource DSListaEmpProdutos;
    database::DataSource DSProdutos;
    webform::Region* Itens;
    webform::Label* LPesq;
    webform::Edit* EdtPesq;
    webform::Button* IWButton3;
    webform::DBNavigator* IWDBNavigator4;
    webform::DBNavigator* IWDBNavigator3;
    webform::Region* RegionGrid;
    webform::DBGrid* GrdAssociado;
    webform::Region* RegionDetalhe;
    std::unique_ptr<ProductDetailForm> Detalhe;
    webform::DBCheckBox* IWDBCheckBox1;
    webform::Button* IWButton1;
    webform::Button* IWButton2;
    webform::Button* IWButton4;

    void IWAppFormCreate();
    void GrdAssociadoColumnHeaderClick(int column);
    /// "Pesquisar", and Enter in EdtPesq.
    void IWButton3Click();
    void IWDBNavigator1Edit();
    void IWDBNavigator1Post();
    /// "Salvar".
    void IWButton1Click();
    /// "Cancelar".
    void IWButton2Click();
    /// "Questionário".
    void IWButton4Click();
    void FramMenu1IWImageFile11Click();

  private:
    /// Posts the product of the detail form in one unit of work with what its publication's authorisation
    /// or withdrawal brings.
    void SalvaProduto();
    /// Orders the list by the column's field, marks the column and names it in LPesq.
    void UseSearchColumn(int column);
    /// The list again from the database, on the product just shown; the detail closed, the list shown.
    void BackToList();
    void ShowList();
};
