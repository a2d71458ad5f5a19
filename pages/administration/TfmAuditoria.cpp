/*
 * Shows the audit trail a page at a time, filtered by login and kind of change. The filter button,
 * or submitting the login box, copies the boxes into filter_ and returns to the first page; the
 * two paging buttons only change the page number and reuse that stored filter. All of them end in
 * ShowPage, which queries one entry more than it shows to learn whether older ones follow, and
 * then sets page_, the visibility of grid and empty notice, and the state of the buttons.
 */
#include "pages/administration/TfmAuditoria.h"

#include <initializer_list>

#include "data/TDM.h"
#include "pages/SitePages.h"
#include "pages/entry/TextRules.h"
#include "session/TUserSession.h"

const webform::PageClass& TfmAuditoria::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TfmAuditoria>(
        "TfmAuditoria", "Trilha de Auditoria", 9,
        MenuButton{.place = 8, .control = "IWImageFile16", .image = "bauditoria.gif", .text = "Auditoria"});
    return pageClass;
}

namespace {
const site_pages::Registration<TfmAuditoria> registration;
}  // namespace

std::string TfmAuditoria::KindText(AuditKind kind) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a kind added later. ProductDeleted leaves through break, which gives the function a return
    // on every path.
    switch (kind) {
        case AuditKind::AccountInserted:
            return "Usuário incluído";
        case AuditKind::AccountChanged:
            return "Usuário alterado";
        case AuditKind::AccountDeleted:
            return "Usuário excluído";
        case AuditKind::MembershipAdded:
            return "Grupo dado ao usuário";
        case AuditKind::MembershipRemoved:
            return "Grupo retirado do usuário";
        case AuditKind::GrantAdded:
            return "Permissão dada ao grupo";
        case AuditKind::GrantRemoved:
            return "Permissão retirada do grupo";
        case AuditKind::GroupInserted:
            return "Grupo incluído";
        case AuditKind::GroupChanged:
            return "Grupo alterado";
        case AuditKind::GroupDeleted:
            return "Grupo excluído";
        case AuditKind::PublicationAuthorised:
            return "Publicação autorizada";
        case AuditKind::PublicationWithdrawn:
            return "Publicação retirada";
        case AuditKind::ProductDeleted:
            break;
    }
    return "Produto excluído";
}

TfmAuditoria::TfmAuditoria() : FramedPage(Class()), DSAuditoria(&CurrentDM().SDSAuditoria) {
    SetBackgroundColor("#F1EFE2");
    const webform::Font bold{"Verdana", 10, true, false, ""};

    BarraFiltro = Add<webform::Region>("BarraFiltro", webform::Region::Layout::Row);
    IWLabel1 = Add<webform::Label>("IWLabel1", "Usuário");
    EdtUsuario = Add<webform::Edit>("EdtUsuario");
    EdtUsuario->SetMaxLength(30);
    IWLabel1->SetFor(EdtUsuario);
    IWLabel2 = Add<webform::Label>("IWLabel2", "Alteração");
    CmbTipo = Add<webform::ComboBox>("CmbTipo");
    // Stands for no choice: it is not among the items, so it does not shift their indexes.
    CmbTipo->SetNoSelectionText("Todas");
    std::vector<std::string> kinds;
    // The items follow the order of AuditKinds(), and BtnFiltrarClick turns the chosen index back
    // into a kind through the same list. Sorting or skipping items here would filter by the wrong
    // kind.
    for (const AuditKind kind : AuditKinds()) kinds.push_back(KindText(kind));
    CmbTipo->SetItems(std::move(kinds));
    IWLabel2->SetFor(CmbTipo);
    BtnFiltrar = Add<webform::Button>("BtnFiltrar", "Filtrar");
    for (webform::Label* label : {IWLabel1, IWLabel2}) label->GetFont() = bold;
    // The list type is spelled out because the controls are of different classes, from which a
    // braced list could not deduce a common pointer type.
    for (webform::Control* control :
         std::initializer_list<webform::Control*>{IWLabel1, EdtUsuario, IWLabel2, CmbTipo, BtnFiltrar})
        control->SetParent(*BarraFiltro);

    GrdAuditoria = Add<webform::DBGrid>("GrdAuditoria");
    GrdAuditoria->SetDataSource(&DSAuditoria);
    // The query reads one entry more than a page shows: whether older ones follow.
    GrdAuditoria->SetRowsPerPage(kEntriesPerPage);
    GrdAuditoria->SetRowBandColors("#FFFFFF", "#EDF5F8");
    GrdAuditoria->HeaderFont() = {"Verdana", 10, true, false, "#FFFFFF"};
    GrdAuditoria->SetHeaderBackgroundColor("#59C5FF");
    using Kind = webform::DBGrid::ColumnKind;
    GrdAuditoria->AddColumn(Kind::Text, "Data e hora", "MOMENTO", 130);
    GrdAuditoria->AddColumn(Kind::Text, "Usuário", "LOGIN", 90);
    GrdAuditoria->AddColumn(Kind::Text, "Endereço", "ENDERECO", 100);
    GrdAuditoria->AddColumn(Kind::Text, "Alteração", "TIPO", 160);
    GrdAuditoria->AddColumn(Kind::Text, "Objeto", "OBJETO", 200);
    GrdAuditoria->AddColumn(Kind::Text, "Antes", "ANTES", 220);
    GrdAuditoria->AddColumn(Kind::Text, "Depois", "DEPOIS", 220);
    // The column stores a code; the grid shows its wording. A code that AuditKindOf does not know
    // is shown as stored, so the entry stays readable.
    CurrentDM().SDSAuditoria.SetDisplayText("TIPO", [](const database::FieldValue& value) {
        const std::optional<AuditKind> kind = AuditKindOf(value.AsString());
        return kind ? KindText(*kind) : value.AsString();
    });
    LblVazio = Add<webform::Label>("LblVazio", "Nenhuma alteração registrada.");

    BarraPaginas = Add<webform::Region>("BarraPaginas", webform::Region::Layout::Row);
    BtnRecentes = Add<webform::Button>("BtnRecentes", "Mais recentes");
    LblPagina = Add<webform::Label>("LblPagina", "Página 1");
    BtnAnteriores = Add<webform::Button>("BtnAnteriores", "Anteriores");
    for (webform::Control* control :
         std::initializer_list<webform::Control*>{BtnRecentes, LblPagina, BtnAnteriores})
        control->SetParent(*BarraPaginas);

    BtnFiltrar->OnClick = [this](webform::Component*) { BtnFiltrarClick(); };
    // Submitting from the login box does the same as pressing the button.
    EdtUsuario->OnSubmit = [this](webform::Component*) { BtnFiltrarClick(); };
    BtnRecentes->OnClick = [this](webform::Component*) { BtnRecentesClick(); };
    BtnAnteriores->OnClick = [this](webform::Component*) { BtnAnterioresClick(); };
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TfmAuditoria::IWAppFormCreate() {
    EdtUsuario->SetText("");
    CmbTipo->SetValue("");
    // Cleared together with the boxes, so that the first page agrees with what they show.
    filter_ = {};
    ShowPage(0);
}

void TfmAuditoria::BtnFiltrarClick() {
    // Logins are stored in capitals, without blanks at either end.
    filter_.login = text_rules::UpperCaseLogin(text_rules::WithoutBlanks(EdtUsuario->Text()));
    const int chosen = CmbTipo->ItemIndex();
    // A negative index means no kind is chosen, which leaves the filter open to all kinds; index 0
    // is already the first kind.
    filter_.kind = chosen >= 0 ? std::optional<AuditKind>(AuditKinds().at(static_cast<std::size_t>(chosen)))
                               : std::nullopt;
    // Back to the newest entries, since a page number reached under the old filter means nothing
    // under the new one.
    ShowPage(0);
}

void TfmAuditoria::BtnRecentesClick() {
    // The guard keeps the page, and with it the query's offset, from going below 0.
    if (page_ > 0) ShowPage(page_ - 1);
}

void TfmAuditoria::BtnAnterioresClick() {
    // Needs no upper limit: ShowPage returns to the first page when the next one turns out empty.
    ShowPage(page_ + 1);
}

void TfmAuditoria::ShowPage(int page) {
    TDM& dm = CurrentDM();
    // Page 2 skips 2 * 20 = 40 entries and asks for 21. With 61 entries in all it gets 21, so
    // older ones follow; with 60 it gets 20 and is the last page.
    dm.AbreAuditoria(filter_, page * kEntriesPerPage, kEntriesPerPage + 1);
    const int shown = dm.SDSAuditoria.RecordCount();
    // Past the oldest entry (another session's filter, say): back to the first page.
    if (shown == 0 && page > 0) return ShowPage(0);
    // Stored only after the query has succeeded, so an error there leaves the page number as it
    // was.
    page_ = page;
    GrdAuditoria->SetVisible(shown > 0);
    LblVazio->SetVisible(shown == 0);
    BtnRecentes->SetEnabled(page_ > 0);
    // The extra entry is only counted here; the grid's limit of rows per page keeps it from being
    // shown.
    BtnAnteriores->SetEnabled(shown > kEntriesPerPage);
    // Pages count from 0 inside and from 1 for the user.
    LblPagina->SetCaption("Página " + std::to_string(page_ + 1));
}
