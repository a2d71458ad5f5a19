/*
 * Builds the controls that the administration pages share and routes their events. The derived
 * page binds the data source and calls SetTransfer, which has to come before anything asks for the
 * current owner, since CurrentOwner and the four move buttons go through transfer_. A header click
 * sets the grid's sort column, and the search reads that same column. When the owner row changes,
 * FollowOwner takes the owner's code from the transfer and has the page refill both lists through
 * CarregaListas, which the transfer also calls after each move.
 */
#include "pages/administration/AdministrationPage.h"

#include <cctype>
#include <initializer_list>

#include "core/SiteConfiguration.h"

namespace {

constexpr int kFrameHeight = 89;
constexpr int kRowsPerPage = 5;
constexpr int kListRows = 12;
constexpr int kListWidth = 340;

const webform::Font kSubheadingFont{"Verdana", 9, true, false, ""};

// Insert counts as editing too: a new row that is not posted yet would be disturbed just as much
// by a move to another row or a new order.
bool Editing(const database::DataSet& dataset) {
    return dataset.State() == database::DataSetState::Edit ||
           dataset.State() == database::DataSetState::Insert;
}

/// "NOME" as "Nome": the field's name, first letter capital, the rest small.
std::string Capitalized(const std::string& fieldName) {
    std::string text = fieldName;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // std::toupper and std::tolower need a non-negative value, so the byte is made unsigned
        // first.
        const auto c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return text;
}

}  // namespace

// The page keeps a reference to owners, so the dataset has to outlive it. The navigator and the
// grid are attached to ownerSource_ here, while it is still unbound; binding it later reaches both
// of them.
AdministrationPage::AdministrationPage(const webform::PageClass& pageClass, database::ClientDataSet& owners,
                                       const Layout& layout)
    : FramedPage(pageClass), owners_(owners) {
    SetBackgroundColor("#F1EFE2");

    auto* search = Add<webform::Region>("BarraPesquisa", webform::Region::Layout::Row);
    LPesq = Add<webform::Label>("LPesq", "Pesquisar por Código");
    EdtPesq = Add<webform::Edit>("EdtPesq");
    LPesq->SetFor(EdtPesq);
    IWButton1 = Add<webform::Button>("IWButton1", "Localizar");
    for (webform::Control* control : std::initializer_list<webform::Control*>{LPesq, EdtPesq, IWButton1})
        control->SetParent(*search);

    IWDBNavigator1 = Add<webform::DBNavigator>("IWDBNavigator1");
    IWDBNavigator1->SetDataSource(&ownerSource_);

    // Without a heading text no control is made and gridHeading_ stays nullptr, so callers of
    // GridHeading have to test it.
    if (layout.gridHeading) {
        gridHeading_ = Add<webform::Rectangle>("IWRectangle4", layout.gridHeading);
        gridHeading_->GetFont() = kSubheadingFont;
        gridHeading_->SetBackgroundColor("#B0D8FF");
    }
    grid_ = Add<webform::DBGrid>(layout.gridName);
    grid_->SetDataSource(&ownerSource_);
    grid_->SetRowsPerPage(kRowsPerPage);
    grid_->SetPagerPosition(webform::DBGrid::PagerPosition::Top);
    grid_->SetPagerAlwaysVisible(true);
    grid_->SetShowFindButton(true);
    grid_->SetRowBandColors("#FFFFFF", "#EDF5F8");
    grid_->SetCurrentRowColors("#0080C0", "#FFFFFF");
    grid_->HeaderFont() = {"Verdana", 10, true, false, "#FFFFFF"};
    grid_->SetHeaderBackgroundColor("#59C5FF");
    grid_->OnTitleClick = [this](webform::DBGrid&, int column) { ColumnHeaderClick(column); };

    IWRectangle3 = Add<webform::Rectangle>("IWRectangle3", layout.listsHeading);
    IWRectangle3->GetFont() = kSubheadingFont;
    IWRectangle3->SetBackgroundColor("#B0D8FF");

    auto* lists = Add<webform::Region>("AreaListas", webform::Region::Layout::Row);
    auto* leftColumn = Add<webform::Region>("ColunaEsquerda", webform::Region::Layout::Column);
    auto* buttons = Add<webform::Region>("ColunaBotoes", webform::Region::Layout::Column);
    auto* rightColumn = Add<webform::Region>("ColunaDireita", webform::Region::Layout::Column);
    for (webform::Region* column : {leftColumn, buttons, rightColumn}) column->SetParent(*lists);

    IWRectangle2 = Add<webform::Rectangle>("IWRectangle2", layout.leftHeading);
    IWRectangle1 = Add<webform::Rectangle>("IWRectangle1", layout.rightHeading);
    LstPermissoes = Add<webform::ListBox>("LstPermissoes");
    Btndireita = Add<webform::Button>("Btndireita", ">");
    BtnTodosDireita = Add<webform::Button>("BtnTodosDireita", ">>");
    BtnEsquerda = Add<webform::Button>("BtnEsquerda", "<");
    BtnTodosEsquerda = Add<webform::Button>("BtnTodosEsquerda", "<<");
    // This list's control name comes from the layout, so shared code refers to it through
    // assigned_ and not by a fixed name.
    assigned_ = Add<webform::ListBox>(layout.rightListName);
    IWRectangle2->SetFor(LstPermissoes);
    IWRectangle1->SetFor(assigned_);
    for (webform::Rectangle* heading : {IWRectangle2, IWRectangle1}) {
        heading->SetBackgroundColor("#D9ECFF");
        heading->SetWidth(kListWidth);
    }
    for (webform::ListBox* list : {LstPermissoes, assigned_}) {
        // Several items can be marked in either list, and the transfer then moves them together in
        // one unit of work.
        list->SetMultiSelect(true);
        list->SetSorted(true);
        list->SetVisibleRows(kListRows);
        list->SetWidth(kListWidth);
    }
    IWRectangle2->SetParent(*leftColumn);
    LstPermissoes->SetParent(*leftColumn);
    for (webform::Button* button : {Btndireita, BtnTodosDireita, BtnEsquerda, BtnTodosEsquerda})
        button->SetParent(*buttons);
    IWRectangle1->SetParent(*rightColumn);
    assigned_->SetParent(*rightColumn);

    IWButton1->OnClick = [this](webform::Component*) { IWButton1Click(); };
    // Submitting the search box runs the same search as the button.
    EdtPesq->OnSubmit = [this](webform::Component*) { IWButton1Click(); };
    Btndireita->OnClick = [this](webform::Component*) { BtndireitaClick(); };
    BtnTodosDireita->OnClick = [this](webform::Component*) { BtnTodosDireitaClick(); };
    BtnEsquerda->OnClick = [this](webform::Component*) { BtnEsquerdaClick(); };
    BtnTodosEsquerda->OnClick = [this](webform::Component*) { BtnTodosEsquerdaClick(); };
}

void AdministrationPage::AddRowIndicator() {
    // Has to be added before the page's own columns: it takes index 0, which puts the first data
    // column at 1, where SetTransfer places the sort mark. Its empty field name makes
    // ColumnHeaderClick ignore it.
    grid_->AddColumn(webform::DBGrid::ColumnKind::RowIndicator, "", "", 24);
}

void AdministrationPage::SetTransfer(DualListTransfer::Elements elements) {
    // The page supplies the datasets of items, their field names and fillNew; the two lists, the
    // owners and the reload are the same for each page and are set here, over whatever the caller
    // left in them.
    elements.left = LstPermissoes;
    elements.right = assigned_;
    elements.owners = &owners_;
    elements.reload = [this](std::int32_t owner) { CarregaListas(owner); };
    transfer_ = std::make_unique<DualListTransfer>(std::move(elements));
    // The sort mark starts on the first column after the row indicator, where the search looks.
    grid_->SetSortColumn(1);
}

void AdministrationPage::IWAppFormRender() {
    FramedPage::IWAppFormRender();
    FramMenu1->SetHeight(kFrameHeight);
}

void AdministrationPage::IWButton1Click() {
    // The column the grid is sorted by and the text, both ignoring case.
    const std::string wanted = webform::ListBox::FoldCase(EdtPesq->Text());
    // An empty text finds nothing; a row being edited is left to the navigator's post or cancel.
    if (wanted.empty() || !owners_.Active() || Editing(owners_)) return;
    const int column = grid_->SortColumn();
    // The rows of the page shown, top to bottom: the last match wins.
    int found = 0;
    // Record numbers start at 1, so 0 can stand for "no match". With records 6 to 10 shown and
    // matches at 7 and 9, found ends as 9. Rows on other pages of the grid are not looked at.
    for (const int record : grid_->VisibleRecordNumbers())
        if (webform::ListBox::FoldCase(grid_->CellText(record, column)).find(wanted) != std::string::npos)
            found = record;
    // Without a match the current row stays as it is and no message is shown.
    if (found > 0) owners_.SetRecNo(found);
}

void AdministrationPage::ColumnHeaderClick(int column) {
    const std::string& field = grid_->ColumnAt(column).fieldName;
    // Reordering would post a row being edited without the navigator's question.
    if (field.empty() || Editing(owners_)) return;
    // The order, the sort mark and the caption change together, so that the label names the column
    // the search reads: a click on the column of "NOME" gives "Pesquisar por Nome".
    owners_.SetIndexFieldNames(field);
    grid_->SetSortColumn(column);
    LPesq->SetCaption("Pesquisar por " + Capitalized(field));
}

void AdministrationPage::FillStartingValues(const std::function<void(database::DataSet& row)>& fill) {
    const database::DataSetState state = owners_.State();
    // True only on the step into insert. Going from Browse to Insert runs fill, a further call
    // while still in Insert does not, and a later insert runs it again provided a call in between
    // saw another state.
    const bool entered = state == database::DataSetState::Insert && lastState_ != state;
    // Stored before fill runs: if setting a field leads back into this method, the state no longer
    // counts as new and fill is not started a second time.
    lastState_ = state;
    if (!entered) return;
    fillingStartingValues_ = true;
    try {
        fill(owners_);
    } catch (...) {
        // Lowered on failure too; left up, it would make FollowOwner ignore every later change of
        // row.
        fillingStartingValues_ = false;
        throw;
    }
    fillingStartingValues_ = false;
}

void AdministrationPage::FollowOwner() {
    // An unbound source or a closed dataset leaves the lists untouched. An open but empty one goes
    // on, and CarregaListas then receives code 0.
    if (fillingStartingValues_ || ownerSource_.GetDataSet() == nullptr || !owners_.Active()) return;
    CarregaListas(CurrentOwner());
}

std::int32_t AdministrationPage::Sistema() {
    return kSistema;
}

std::int32_t AdministrationPage::Empresa() {
    // Asked of the configuration at each call, not kept in the page.
    return SiteConfiguration::Values()->Empresa();
}

std::int32_t AdministrationPage::CurrentOwner() const {
    // Needs SetTransfer to have run, since transfer_ is null until then.
    return transfer_->Owner();
}

void AdministrationPage::BtndireitaClick() {
    // The four handlers only forward. When a move fails, the transfer reloads the lists and throws
    // again, so the exception leaves the handler.
    transfer_->MoveSelected();
}

void AdministrationPage::BtnTodosDireitaClick() {
    transfer_->MoveAll();
}

void AdministrationPage::BtnEsquerdaClick() {
    transfer_->RemoveSelected();
}

void AdministrationPage::BtnTodosEsquerdaClick() {
    transfer_->RemoveAll();
}
