/*
 * Runs the page of permission groups: a grid whose current row is the owner, and two lists that
 * split the permission catalogue into what that group lacks and what it holds. The constructor
 * sets up columns, the transfer between the lists and the event handlers; the datasets are opened
 * only in the OnCreate handler. Later row and state changes of the groups both go to FollowOwner,
 * and CarregaListas rereads memberships and catalogue to refill the lists. The datasets belong to
 * the TDM that CurrentDM returns, not to the page, so each is closed before it is bound and
 * reopened.
 */
#include "pages/administration/TFmGrupoPermissoes.h"

#include "data/TDM.h"
#include "pages/SitePages.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

const AdministrationPage::Layout kLayout{
    "GrdGrupos",
    "Grupos de Usuários",
    "Definição de Permissões para o Grupo selecionado",
    "Lista de Permissões do Sistema",
    "Permissões selecionadas para este Grupo",
    "LstGrpPermissoes",
};

}  // namespace

const webform::PageClass& TFmGrupoPermissoes::Class() {
    // A static local: declared on the first call, and every later call returns the same page
    // class.
    static const webform::PageClass& pageClass = site_pages::Declare<TFmGrupoPermissoes>(
        "TFmGrupoPermissoes", "Grupos e Permissões do Sistema", 8,
        MenuButton{.place = 5, .control = "IWImageFile15", .image = "bgrupos.gif", .text = "Grupos"});
    return pageClass;
}

namespace {
// Nothing refers to this object by name; its construction, during static initialisation, is all
// that is used.
const site_pages::Registration<TFmGrupoPermissoes> registration;
}  // namespace

// DSGrupos is a reference to the source the base page hands out, so the handlers set below act on
// that source and not on a second one.
TFmGrupoPermissoes::TFmGrupoPermissoes()
    : AdministrationPage(Class(), CurrentDM().CDSGrupos, kLayout), DSGrupos(OwnerSource()) {
    IWRectangle4 = GridHeading();
    GrdGrupos = &Grid();
    LstGrpPermissoes = &AssignedList();
    AddRowIndicator();
    GrdGrupos->AddColumn(webform::DBGrid::ColumnKind::Link, "Descrição", "DESCRICAO", 260).titleClickable =
        true;
    GrdGrupos->AddColumn(webform::DBGrid::ColumnKind::Text, "E-mail", "EMAIL", 260);

    TDM& dm = CurrentDM();
    DualListTransfer::Elements transfer;
    transfer.catalogue = &dm.CDSPermissoes;
    transfer.catalogueKey = "CODIGO";
    transfer.catalogueDescription = "DESCRICAO";
    transfer.memberships = &dm.CDSGrpPermissoes;
    transfer.membershipKey = "PERMISSAO";
    transfer.membershipName = "NMPERMISSAO";
    // Both codes are 64-bit integers, so swapping them would still compile: the catalogue key
    // (permission) comes first, the owner (group) second.
    transfer.fillNew = [](database::DataSet& grant, std::int64_t permission, std::int64_t group) {
        grant.FieldByName("EMPRESA").SetAsInteger(Empresa());
        grant.FieldByName("SISTEMA").SetAsInteger(Sistema());
        grant.FieldByName("GRUPO").SetAsInteger(group);
        grant.FieldByName("PERMISSAO").SetAsInteger(permission);
    };
    transfer.ownerNotStored = "Grave o grupo antes de definir as suas permissões";
    // The two lists, the owners dataset and reload have not been set here. The elements are moved
    // away, so transfer must not be read after this.
    SetTransfer(std::move(transfer));

    DSGrupos.OnDataChange = [this](database::DataSource&, const database::Field*) { DSGruposDataChange(); };
    DSGrupos.OnStateChange = [this](database::DataSource&) { DSGruposStateChange(); };
    GrdGrupos->OnTitleClick = [this](webform::DBGrid&, int column) { GrdGruposColumnHeaderClick(column); };
    IWDBNavigator1->OnClick = [this](webform::DBNavigator&, webform::DBNavigator::Button button) {
        if (button == webform::DBNavigator::Button::Delete) IWDBNavigator1Delete();
    };
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TFmGrupoPermissoes::IWDBNavigator1Delete() {
    // Counted by the deletion itself: whoever was in the group when it went.
    const std::optional<RightsRules::GroupDeletion> deleted = CurrentDM().TakeGroupDeletion();
    // Without a recorded deletion there is nothing to tell, and no message appears.
    if (!deleted) return;
    // Three wordings, for Portuguese number agreement: 0 gives "nenhum usuário participava dele",
    // 1 the singular sentence, 5 gives "5 usuários deixaram de participar dele".
    const std::string accounts = deleted->accounts == 0   ? "nenhum usuário participava dele"
                                 : deleted->accounts == 1 ? "1 usuário deixou de participar dele"
                                                          : std::to_string(deleted->accounts) +
                                                                " usuários deixaram de participar dele";
    webform::Session::Current().ShowMessage("O grupo \"" + deleted->descricao +
                                            "\" foi excluído com as suas permissões; " + accounts + ".");
}

void TFmGrupoPermissoes::IWAppFormCreate() {
    TDM& dm = CurrentDM();
    dm.CDSGrupos.Close();
    dm.BindSiteNumbers(dm.CDSGrupos);
    dm.CDSGrupos.Open();
    dm.CDSPermissoes.Close();
    // Bound once here: CarregaListas later reopens this dataset without binding it again, so it
    // relies on these numbers.
    dm.BindSiteNumbers(dm.CDSPermissoes);
    dm.CDSPermissoes.Open();
    DSGrupos.SetDataSet(&dm.CDSGrupos);
    DsGrpPermissoes.SetDataSet(&dm.CDSGrpPermissoes);
    DSPermissoes.SetDataSet(&dm.CDSPermissoes);
    // Fills the lists explicitly for the first group, once all three sources have their datasets.
    CarregaListas(CurrentOwner());
}

void TFmGrupoPermissoes::DSGruposDataChange() {
    FollowOwner();
}

void TFmGrupoPermissoes::DSGruposStateChange() {
    // The starting values go in before FollowOwner, so the lists follow a row whose code is
    // already 0 and not an unset field.
    FillStartingValues([](database::DataSet& row) {
        row.FieldByName("CODIGO").SetAsInteger(0);
        row.FieldByName("DESCRICAO").SetAsString("0");
        row.FieldByName("EMPRESA").SetAsInteger(Empresa());
        row.FieldByName("SISTEMA").SetAsInteger(Sistema());
    });
    // Entering or leaving edit and insert: the lists follow too.
    FollowOwner();
}

void TFmGrupoPermissoes::GrdGruposColumnHeaderClick(int column) {
    ColumnHeaderClick(column);
}

void TFmGrupoPermissoes::CarregaListas(std::int32_t code) {
    TDM& dm = CurrentDM();
    // The right list keeps what it showed while the group is edited or inserted.
    const database::DataSetState state = dm.CDSGrupos.State();
    if (state != database::DataSetState::Edit && state != database::DataSetState::Insert) {
        dm.CDSGrpPermissoes.Close();
        // The parameter and the site numbers are set between Close and Open, so the query runs for
        // this group and not for the previous one.
        dm.CDSGrpPermissoes.ParamByName("GRUPO").SetAsInteger(code);
        dm.BindSiteNumbers(dm.CDSGrpPermissoes);
        dm.CDSGrpPermissoes.Open();
        Transfer().FillAssigned();
    }
    dm.CDSPermissoes.Close();
    dm.CDSPermissoes.Open();
    // Comes after the right list, because the left one is the catalogue minus what the right one
    // holds: with A, B and C in the catalogue and B granted, the left shows A and C. During an
    // edit it is worked out against the right list as kept.
    Transfer().FillUnassigned();
}
