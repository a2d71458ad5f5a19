/*
 * Shows a company its own products in a grid and swaps the grid for a detail form while one is
 * added or edited. The constructor builds both regions over DSProdutos, which points at the data
 * module's SDSProdutos, and wires the handlers; IWAppFormCreate then opens the company's query.
 * Clicks on the navigator, a product's name or the two buttons end in ShowList or ShowDetail,
 * which keep exactly one region visible. The dataset belongs to the data module, so its state is
 * not this page's alone.
 */
#include "pages/products/TfmCadProdutos.h"

#include "data/TDM.h"
#include "pages/SitePages.h"
#include "pages/products/ProductLooks.h"
#include "session/TUserSession.h"

// The static local runs Declare once, on the first call; later calls, the constructor's among
// them, return the same object.
const webform::PageClass& TfmCadProdutos::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TfmCadProdutos>(
        "TfmCadProdutos", "Cadastro de Produtos", 11, product_looks::ProductsButton(true));
    return pageClass;
}

namespace {
// Nothing refers to this object by name: constructing it during static initialisation is its whole
// use, so it must not be removed as unused.
const site_pages::Registration<TfmCadProdutos> registration;
}  // namespace

const std::vector<std::string>& TfmCadProdutos::Instructions() {
    static const std::vector<std::string> lines = {
        "Para cadastrar um novo produto (sistema/software), ",
        "     clique em \"Novo\".",
        "Para salvar as alterações, clique em \"Salvar\".",
    };
    return lines;
}

// Takes the dataset's address at construction, so a data module must already be current when the
// page is made.
TfmCadProdutos::TfmCadProdutos() : FramedPage(Class()), DSProdutos(&CurrentDM().SDSProdutos) {
    SetBackgroundColor("#FFFFFF");
    FramMenu1->Button("IWImageFile11")->OnClick = [this](webform::Component*) {
        FramMenu1IWImageFile11Click();
    };

    Itens = Add<webform::Region>("Itens", webform::Region::Layout::Row);
    Itens->SetHeight(63);
    IWText1 = Add<webform::TextLines>("IWText1");
    IWText1->GetFont() = webform::Font{"Verdana", 10, false, false, ""};
    IWText1->SetLines(Instructions());
    IWText1->SetParent(*Itens);
    IWDBNavigator1 = Add<webform::DBNavigator>("IWDBNavigator1");
    IWDBNavigator1->SetDataSource(&DSProdutos);
    // These handlers only switch regions; changing the dataset's state is left to the navigator
    // itself. Buttons other than the four named leave the view as it is.
    IWDBNavigator1->OnClick = [this](webform::DBNavigator&, webform::DBNavigator::Button button) {
        using Button = webform::DBNavigator::Button;
        if (button == Button::Insert || button == Button::Edit) IWDBNavigator1Edit();
        if (button == Button::Post || button == Button::Cancel) IWDBNavigator1Post();
    };
    IWDBNavigator1->SetParent(*Itens);

    RegionGrid = Add<webform::Region>("RegionGrid", webform::Region::Layout::Column);
    GrdAssociado = Add<webform::DBGrid>("GrdAssociado");
    GrdAssociado->SetDataSource(&DSProdutos);
    GrdAssociado->SetRowsPerPage(10);
    product_looks::GridLooks(*GrdAssociado);
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::RowIndicator, "", "", 24);
    // A click on a product's name opens it, as the navigator's edit does.
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::Link, "Produto", "NOME", 350).onClick =
        [this](webform::DBGrid&, int) {
            // A link, unlike the navigator, does not put the dataset into edit mode, so that is
            // done here before the form is shown. The row argument is unused: Edit works on the
            // dataset's current row.
            CurrentDM().SDSProdutos.Edit();
            IWDBNavigator1Edit();
        };
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::Text, "Status", "DESC_STATUS", 128);
    GrdAssociado->SetSortColumn(1);
    GrdAssociado->SetParent(*RegionGrid);

    RegionDetalhe = Add<webform::Region>("RegionDetalhe", webform::Region::Layout::Column);
    RegionDetalhe->SetVisible(false);
    // Built before the Botoes region, so that the fields stand above the Salvar and Cancelar
    // buttons.
    Detalhe = std::make_unique<ProductDetailForm>(*this, *RegionDetalhe, DSProdutos);
    auto* buttons = Add<webform::Region>("Botoes", webform::Region::Layout::Row);
    buttons->SetParent(*RegionDetalhe);
    IWButton1 = Add<webform::Button>("IWButton1", "Salvar");
    IWButton1->OnClick = [this](webform::Component*) { IWButton1Click(); };
    IWButton1->SetParent(*buttons);
    IWButton2 = Add<webform::Button>("IWButton2", "Cancelar");
    IWButton2->OnClick = [this](webform::Component*) { IWButton2Click(); };
    // What was typed is dropped instead of being applied to a record whose changes are about to be
    // cancelled.
    IWButton2->SetDiscardsInput(true);
    IWButton2->SetParent(*buttons);

    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TfmCadProdutos::IWAppFormCreate() {
    // Another page may have given the dataset its own query.
    CurrentDM().AbreProdutosDaEmpresa(TUserSession::Current().CodigoUsuario);
    ShowList();
}

void TfmCadProdutos::IWDBNavigator1Edit() {
    ShowDetail();
}

// Serves both Post and Cancel, since either one ends the editing and leads back to the grid.
void TfmCadProdutos::IWDBNavigator1Post() {
    ShowList();
}

void TfmCadProdutos::IWButton1Click() {
    // Post comes first on purpose: if it throws, ShowList is not reached and the detail form stays
    // open for the user to correct the entry.
    CurrentDM().SDSProdutos.Post();
    ShowList();
}

void TfmCadProdutos::IWButton2Click() {
    CurrentDM().SDSProdutos.Cancel();
    ShowList();
}

void TfmCadProdutos::FramMenu1IWImageFile11Click() {
    FramMenu1->InformaesdoUsurios1Click();
}

// Sets both regions each time rather than toggling them, so a repeated call does no harm.
// ShowDetail is its mirror; a change to one needs the same change in the other.
void TfmCadProdutos::ShowList() {
    RegionGrid->SetVisible(true);
    RegionDetalhe->SetVisible(false);
}

void TfmCadProdutos::ShowDetail() {
    RegionGrid->SetVisible(false);
    RegionDetalhe->SetVisible(true);
}
