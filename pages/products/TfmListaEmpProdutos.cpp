/*
 * Switches one page between two regions, the grid over SDSListaEmpProdutos and the detail form
 * over SDSProdutos, of which one is visible at a time. Opening a row loads that product by its
 * code into SDSProdutos and puts it in edit. Saving goes through SalvaProduto, which posts the
 * product together with any change of its publication, and then BackToList reads the list again.
 * Both datasets belong to the session's data module, so the handlers share their state and depend
 * on which dataset is open or in edit.
 */
#include "pages/products/TfmListaEmpProdutos.h"

#include <cctype>

#include "common/Text.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "pages/SitePages.h"
#include "pages/products/ProductLooks.h"
#include "pages/products/QuestionnaireLinks.h"
#include "services/DeclarationPublication.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

// "Produto" from any letter case: the first letter upper, the rest lower.
std::string Capitalized(std::string text) {
    // Works byte by byte: "EMPRESA" becomes "Empresa" and an empty text stays empty.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // toupper and tolower are undefined for negative values, which a plain char can hold for
        // accented letters.
        const auto c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return text;
}

}  // namespace

const webform::PageClass& TfmListaEmpProdutos::Class() {
    // Built on the first call and kept for the life of the program; the constructor hands the same
    // object to FramedPage.
    static const webform::PageClass& pageClass = site_pages::Declare<TfmListaEmpProdutos>(
        "TfmListaEmpProdutos", "Cadastro de Empresas e Produtos", 11, product_looks::ProductsButton(false));
    return pageClass;
}

namespace {
const site_pages::Registration<TfmListaEmpProdutos> registration;
}  // namespace

// Builds the search row, the grid and the hidden detail region, and binds the controls to the
// session's two datasets. No rows are read here; IWAppFormCreate opens the list.
TfmListaEmpProdutos::TfmListaEmpProdutos()
    : FramedPage(Class()),
      DSListaEmpProdutos(&CurrentDM().SDSListaEmpProdutos),
      DSProdutos(&CurrentDM().SDSProdutos) {
    using Button = webform::DBNavigator::Button;
    SetBackgroundColor("#FFFFFF");
    // The menu frame comes from the base page; this page gives one of its buttons its own handler.
    FramMenu1->Button("IWImageFile11")->OnClick = [this](webform::Component*) {
        FramMenu1IWImageFile11Click();
    };

    Itens = Add<webform::Region>("Itens", webform::Region::Layout::Row);
    Itens->SetHeight(63);
    LPesq = Add<webform::Label>("LPesq", "Pesquisar por");
    LPesq->GetFont() = webform::Font{"Verdana", 8, false, false, ""};
    LPesq->SetParent(*Itens);
    EdtPesq = Add<webform::Edit>("EdtPesq");
    LPesq->SetFor(EdtPesq);
    EdtPesq->SetWidth(248);
    EdtPesq->SetFriendlyName("Pesquisar por");
    EdtPesq->OnSubmit = [this](webform::Component*) { IWButton3Click(); };
    EdtPesq->SetParent(*Itens);
    IWButton3 = Add<webform::Button>("IWButton3", "Pesquisar");
    IWButton3->SetSize(70, 23);
    IWButton3->OnClick = [this](webform::Component*) { IWButton3Click(); };
    IWButton3->SetParent(*Itens);
    IWDBNavigator4 = Add<webform::DBNavigator>("IWDBNavigator4");
    IWDBNavigator4->SetDataSource(&DSListaEmpProdutos);
    IWDBNavigator4->SetVisibleButtons(
        {Button::First, Button::Prior, Button::Next, Button::Last, Button::Delete, Button::Edit});
    // The navigator carries out its buttons itself; only Edit needs more, namely loading the
    // product and showing the detail form.
    IWDBNavigator4->OnClick = [this](webform::DBNavigator&, Button button) {
        if (button == Button::Edit) IWDBNavigator1Edit();
    };
    IWDBNavigator4->SetParent(*Itens);
    IWDBNavigator3 = Add<webform::DBNavigator>("IWDBNavigator3");
    IWDBNavigator3->SetDataSource(&DSProdutos);
    IWDBNavigator3->SetVisibleButtons({Button::Post, Button::Cancel});
    // The navigator's post finds the product posted already.
    IWDBNavigator3->BeforeAction = [this](webform::DBNavigator&, Button button) {
        if (button == Button::Post) SalvaProduto();
    };
    // Saving and cancelling both end in the list, so they share one handler. For Post,
    // SalvaProduto has already run in BeforeAction.
    IWDBNavigator3->OnClick = [this](webform::DBNavigator&, Button button) {
        if (button == Button::Post || button == Button::Cancel) IWDBNavigator1Post();
    };
    IWDBNavigator3->SetParent(*Itens);

    RegionGrid = Add<webform::Region>("RegionGrid", webform::Region::Layout::Column);
    RegionGrid->SetHeight(295);
    GrdAssociado = Add<webform::DBGrid>("GrdAssociado");
    GrdAssociado->SetDataSource(&DSListaEmpProdutos);
    GrdAssociado->SetRowsPerPage(10);
    GrdAssociado->SetPagerPosition(webform::DBGrid::PagerPosition::Top);
    const struct {
        webform::DBGrid::PagerButton button;
        const char* hint;
        const char* image;
    } pager[] = {{webform::DBGrid::PagerButton::First, "Primeiro", "primeiro"},
                 {webform::DBGrid::PagerButton::Prior, "Anterior", "anterior"},
                 {webform::DBGrid::PagerButton::Next, "Próximo", "proximo"},
                 {webform::DBGrid::PagerButton::Last, "Último", "ultimo"}};
    // Each base name gives two images: "primeiro" becomes "primeiroon.gif" and "primeirooff.gif".
    for (const auto& [button, hint, image] : pager) {
        GrdAssociado->SetPagerHint(button, hint);
        GrdAssociado->SetPagerImages(button, std::string(image) + "on.gif", std::string(image) + "off.gif");
    }
    GrdAssociado->SetPagerImageSize(23, 20);
    GrdAssociado->SetPageIndicatorFormat("%d de %d");
    GrdAssociado->SetShowFindButton(true);
    GrdAssociado->SetPagerHint(webform::DBGrid::PagerButton::Find, "Procurar");
    // The find button takes the search box's text, as "Pesquisar" does.
    GrdAssociado->OnFind = [this](webform::Component*) { IWButton3Click(); };
    product_looks::GridLooks(*GrdAssociado);
    // This indicator column has position 0 and no field, so the columns that can be searched start
    // at 1.
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::RowIndicator, "", "", 24);
    webform::DBGrid::Column& name =
        GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::Link, "Produto", "NOME", 245);
    name.titleClickable = true;
    // A click on a product's name opens it, as the navigator's edit does.
    name.onClick = [this](webform::DBGrid&, int) {
        CurrentDM().SDSListaEmpProdutos.Edit();
        IWDBNavigator1Edit();
    };
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::Text, "Empresa", "RAZAO_SOCIAL", 245);
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::Text, "Status", "DESC_STATUS", 128);
    GrdAssociado->AddColumn(webform::DBGrid::ColumnKind::CheckBox, "Autorizado Fase I", "AUTORIZADO1", 65);
    GrdAssociado->OnTitleClick = [this](webform::DBGrid&, int column) {
        GrdAssociadoColumnHeaderClick(column);
    };
    GrdAssociado->SetParent(*RegionGrid);

    RegionDetalhe = Add<webform::Region>("RegionDetalhe", webform::Region::Layout::Column);
    RegionDetalhe->SetVisible(false);
    // The form and the checkbox below share DSProdutos, so a single post stores the corrected
    // fields and the authorisation together.
    Detalhe = std::make_unique<ProductDetailForm>(*this, *RegionDetalhe, DSProdutos);
    IWDBCheckBox1 =
        Add<webform::DBCheckBox>("IWDBCheckBox1", "Autorizar publicação de produto em conformidade");
    IWDBCheckBox1->GetFont() = webform::Font{"Verdana", 10, true, false, ""};
    IWDBCheckBox1->SetDataSource(&DSProdutos);
    IWDBCheckBox1->SetDataField("AUTORIZADO1");
    // These are the values SalvaProduto compares to detect a change; a new declaration sets the
    // field back to "0".
    IWDBCheckBox1->SetValueChecked("1");
    IWDBCheckBox1->SetValueUnchecked("0");
    IWDBCheckBox1->SetParent(*RegionDetalhe);
    auto* buttons = Add<webform::Region>("Botoes", webform::Region::Layout::Row);
    buttons->SetParent(*RegionDetalhe);
    IWButton1 = Add<webform::Button>("IWButton1", "Salvar");
    IWButton1->OnClick = [this](webform::Component*) { IWButton1Click(); };
    IWButton1->SetParent(*buttons);
    IWButton2 = Add<webform::Button>("IWButton2", "Cancelar");
    IWButton2->OnClick = [this](webform::Component*) { IWButton2Click(); };
    IWButton2->SetDiscardsInput(true);
    IWButton2->SetParent(*buttons);
    IWButton4 = Add<webform::Button>("IWButton4", "Questionário");
    IWButton4->OnClick = [this](webform::Component*) { IWButton4Click(); };
    IWButton4->SetParent(*buttons);

    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TfmListaEmpProdutos::IWAppFormCreate() {
    TDM& dm = CurrentDM();
    // Opened only for the product of the detail form.
    dm.UsaProdutoPorCodigo();
    dm.SDSListaEmpProdutos.Close();
    // The session holds the grid's page of the list, no more.
    dm.SDSListaEmpProdutos.SetPageSize(GrdAssociado->RowsPerPage());
    dm.SDSListaEmpProdutos.Open();
    // Position 1 is the product name, so the page opens sorted by NOME with the caption "Pesquisar
    // por Produto".
    UseSearchColumn(1);
    dm.SDSListaEmpProdutos.First();
    ShowList();
}

// The sort column is also the search column: IWButton3Click reads it back from the grid, so index,
// mark and caption have to change together.
void TfmListaEmpProdutos::UseSearchColumn(int column) {
    const webform::DBGrid::Column& searched = GrdAssociado->ColumnAt(column);
    CurrentDM().SDSListaEmpProdutos.SetIndexFieldNames(searched.fieldName);
    GrdAssociado->SetSortColumn(column);
    LPesq->SetCaption("Pesquisar por " + Capitalized(searched.title));
}

void TfmListaEmpProdutos::GrdAssociadoColumnHeaderClick(int column) {
    UseSearchColumn(column);
    // The old text was meant for the previous column.
    EdtPesq->SetText("");
}

void TfmListaEmpProdutos::IWButton3Click() {
    const int column = GrdAssociado->SortColumn();
    // Without a sort column there is no field to search in.
    if (column < 0) return;
    CurrentDM().Pesquisa(EdtPesq->Text(), GrdAssociado->ColumnAt(column).fieldName,
                         CurrentDM().SDSListaEmpProdutos);
}

// Expects the list to stand on the wanted row and to be in edit already, through the navigator or
// the click on the name. The product is read afresh by its code, since the list row may be out of
// date.
void TfmListaEmpProdutos::IWDBNavigator1Edit() {
    TDM& dm = CurrentDM();
    dm.AbreProduto(static_cast<std::int32_t>(dm.SDSListaEmpProdutos.FieldByName("CODIGO").AsInteger()));
    if (dm.SDSProdutos.IsEmpty()) {
        // Deleted meanwhile: nothing to open, and the list is told so.
        dm.SDSListaEmpProdutos.Cancel();
        BackToList();
        webform::Session::Current().ShowMessage("O produto não está mais cadastrado.");
        return;
    }
    // The product needs its own edit state: SalvaProduto compares old and new authorisation only
    // for a product in edit.
    dm.SDSProdutos.Edit();
    RegionGrid->SetVisible(false);
    RegionDetalhe->SetVisible(true);
}

void TfmListaEmpProdutos::IWDBNavigator1Post() {
    BackToList();
}

void TfmListaEmpProdutos::IWButton1Click() {
    SalvaProduto();
    BackToList();
}

// Called by the "Salvar" button and before the navigator's own post. The old authorisation is read
// before Post and the new one after it, and a difference is passed on within the same transaction.
void TfmListaEmpProdutos::SalvaProduto() {
    TDM& dm = CurrentDM();
    database::ClientDataSet& product = dm.SDSProdutos;
    // Outside edit there is no authorisation to compare: an open product is simply posted, and a
    // closed one is left alone.
    if (!product.Active() || product.State() != database::DataSetState::Edit) {
        if (product.Active()) product.Post();
        return;
    }
    // Blanks around the value are ignored, so "1 " counts as authorised; anything other than "1",
    // an empty value included, counts as not authorised.
    const auto autorizado = [](const std::string& value) { return platform::text::Trim(value, " ") == "1"; };
    const bool antes = autorizado(product.FieldByName("AUTORIZADO1").OldValue().AsString());
    UnitOfWork unitOfWork(dm);
    product.Post();
    // Refused by the database: the dataset's rule told the user, and nothing is stored.
    if (product.ChangeCount() > 0) return;
    const bool agora = autorizado(product.FieldByName("AUTORIZADO1").AsString());
    // Where the staff authorise or withdraw a product's publication.
    if (agora != antes)
        declaration_publication::PublicacaoAlterada(
            unitOfWork.Transaction(), static_cast<std::int32_t>(product.FieldByName("CODIGO").AsInteger()),
            agora);
    // Reached only when the post was accepted. Going from "0" to "1" stores the product and the
    // publication's change together; with the value unchanged, only the product is stored.
    unitOfWork.Commit();
}

void TfmListaEmpProdutos::BackToList() {
    TDM& dm = CurrentDM();
    const bool shown = dm.SDSProdutos.Active() && !dm.SDSProdutos.IsEmpty();
    // Copied before SDSProdutos is closed below. It stays empty when no product is open or the
    // product was deleted, and then no row is looked up.
    const std::string code = shown ? dm.SDSProdutos.FieldByName("CODIGO").AsString() : std::string();
    dm.SDSListaEmpProdutos.Cancel();
    dm.SDSListaEmpProdutos.Close();
    // Closing and opening reads the rows again, so the list shows the saved values; the reopened
    // list then has to be moved back to the product.
    dm.SDSListaEmpProdutos.Open();
    if (!code.empty()) dm.SDSListaEmpProdutos.Locate("CODIGO", code);
    dm.SDSProdutos.Close();
    ShowList();
}

// Unlike BackToList, this doesn't read the list again: nothing was stored, so the rows and the
// position can stay.
void TfmListaEmpProdutos::IWButton2Click() {
    TDM& dm = CurrentDM();
    // The product stays open until the next edit.
    dm.SDSListaEmpProdutos.Cancel();
    if (dm.SDSProdutos.Active()) dm.SDSProdutos.Cancel();
    ShowList();
}

void TfmListaEmpProdutos::IWButton4Click() {
    try {
        TUserSession& user = TUserSession::Current();
        // The page for companies uses the same session field, so it holds whichever product was
        // handled last.
        user.ProdutoAtual =
            static_cast<std::int32_t>(CurrentDM().SDSProdutos.FieldByName("CODIGO").AsInteger());
        // The token is the staff user's own.
        questionnaire_links::AbreQuestionario(user.ProdutoAtual, user.CodigoUsuario);
    } catch (const std::exception& error) {
        webform::Session::Current().ReportError(error);
    }
}

void TfmListaEmpProdutos::FramMenu1IWImageFile11Click() {
    FramMenu1->InformaesdoUsurios1Click();
}

// Changes visibility only; callers end any edit themselves beforehand.
void TfmListaEmpProdutos::ShowList() {
    RegionGrid->SetVisible(true);
    RegionDetalhe->SetVisible(false);
}
