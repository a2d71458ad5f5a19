/*
 * Runs the page of user accounts: the current grid row is the owner, and the two lists show the
 * groups that user lacks and holds. CDSGrupos, the owner dataset of the groups page, serves here
 * as the catalogue. Row and state changes go to FollowOwner, and CarregaListas rereads both lists.
 * Two steps guard the login: one before the navigator posts, which can stop the post, and one at
 * rendering, which drops a new row that was refused. IWAppFormCreate has to bind the site numbers
 * of CDSGrupos before the lists are first loaded.
 */
#include "pages/administration/TFmUsuarios.h"

#include "data/Accounts.h"
#include "data/TDM.h"
#include "database/Abort.h"
#include "pages/SitePages.h"
#include "pages/entry/TextRules.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

// Never stored: the new-account rule puts the configured initial password in its place.
const char* const kPasswordPlaceholder = "*";

// The second entry, the heading text on the groups page, is null here, and the constructor
// accordingly never asks for GridHeading.
const AdministrationPage::Layout kLayout{
    "GrdUsuarios",
    nullptr,
    "Definição de Grupos para o Usuário Selecionado",
    "Lista de Grupos Cadastrados",
    "Grupos que o Usuário selecionado participa",
    "LstUsuPermissoes",
};

}  // namespace

const webform::PageClass& TFmUsuarios::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TFmUsuarios>(
        "TFmUsuarios", "Usuários do Sistema", 9,
        MenuButton{.place = 4, .control = "IWImageFile14", .image = "busuarios.gif", .text = "Usuários"});
    return pageClass;
}

namespace {
const site_pages::Registration<TFmUsuarios> registration;
}  // namespace

TFmUsuarios::TFmUsuarios()
    : AdministrationPage(Class(), CurrentDM().CDSUsuarios, kLayout), DSUsuarios(OwnerSource()) {
    GrdUsuarios = &Grid();
    LstUsuPermissoes = &AssignedList();
    AddRowIndicator();
    GrdUsuarios->AddColumn(webform::DBGrid::ColumnKind::Link, "Nome", "NOME", 230).titleClickable = true;
    // Held by reference, so the settings below reach the grid's own column. The rule is the one
    // the audit page applies to its login filter, which keeps typed and searched logins in the
    // same form.
    webform::DBGrid::Column& login =
        GrdUsuarios->AddColumn(webform::DBGrid::ColumnKind::Text, "Login", "LOGIN", 120);
    login.upperCase = true;
    login.upperCaseRule = text_rules::UpperCaseLogin;
    GrdUsuarios->AddColumn(webform::DBGrid::ColumnKind::Text, "E-mail", "EMAIL", 200);

    TDM& dm = CurrentDM();
    DualListTransfer::Elements transfer;
    transfer.catalogue = &dm.CDSGrupos;
    transfer.catalogueKey = "CODIGO";
    transfer.catalogueDescription = "DESCRICAO";
    transfer.memberships = &dm.CDSGruposUsu;
    transfer.membershipKey = "GRUPO";
    transfer.membershipName = "NMGRUPO";
    // The group, as catalogue key, comes before the user, as owner; both are plain integers, so
    // the compiler would not notice a swap.
    transfer.fillNew = [](database::DataSet& membership, std::int64_t group, std::int64_t user) {
        membership.FieldByName("EMPRESA").SetAsInteger(Empresa());
        membership.FieldByName("SISTEMA").SetAsInteger(Sistema());
        membership.FieldByName("GRUPO").SetAsInteger(group);
        membership.FieldByName("USUARIO").SetAsInteger(user);
    };
    transfer.ownerNotStored = "Grave o usuário antes de definir os seus grupos";
    SetTransfer(std::move(transfer));

    DSUsuarios.OnDataChange = [this](database::DataSource&, const database::Field*) {
        DSUsuariosDataChange();
    };
    DSUsuarios.OnStateChange = [this](database::DataSource&) { DSUsuariosStateChange(); };
    GrdUsuarios->OnTitleClick = [this](webform::DBGrid&, int column) {
        GrdUsuariosColumnHeaderClick(column);
    };
    // Hooked before the action, not after it as a click would be: the exception thrown by the
    // check has to arrive before the row is posted.
    IWDBNavigator1->BeforeAction = [this](webform::DBNavigator&, webform::DBNavigator::Button button) {
        if (button == webform::DBNavigator::Button::Post) IWDBNavigator1BeforePost();
    };
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TFmUsuarios::IWAppFormCreate() {
    TDM& dm = CurrentDM();
    dm.CDSUsuarios.Close();
    dm.BindSiteNumbers(dm.CDSUsuarios);
    dm.CDSUsuarios.Open();
    // Opened by CarregaListas.
    dm.BindSiteNumbers(dm.CDSGrupos);
    // The lists follow the first user.
    DSGrupos.SetDataSet(&dm.CDSGrupos);
    DsGruposUsuario.SetDataSet(&dm.CDSGruposUsu);
    DSUsuarios.SetDataSet(&dm.CDSUsuarios);
    // Called directly so that the lists are filled for the first user even if attaching the
    // dataset raised no change event.
    DSUsuariosDataChange();
}

void TFmUsuarios::IWAppFormRender() {
    // A new row the database never received goes; the grid shows what is stored. A stored row whose new
    // login was refused stays in edit as typed, for another try.
    database::ClientDataSet& users = CurrentDM().CDSUsuarios;
    // The refusal is taken first, whatever the state of the dataset, so the call is made at every
    // rendering. Closing discards the unposted row, and reopening reads the stored ones.
    if (TUserSession::Current().TakeRefusedAccount() && users.State() != database::DataSetState::Edit) {
        users.Close();
        users.Open();
    }
    // Last, so that the frame is rendered from the reopened rows.
    AdministrationPage::IWAppFormRender();
}

void TFmUsuarios::IWDBNavigator1BeforePost() {
    database::ClientDataSet& users = CurrentDM().CDSUsuarios;
    const database::DataSetState state = users.State();
    const database::Field& login = users.FieldByName("LOGIN");
    // Only a new or changed login is checked. Editing the e-mail of "ANA" returns here, so an
    // account whose stored login would not pass can still have its other fields changed; "ANA"
    // retyped as "ANA " goes on to the checks.
    if (state != database::DataSetState::Insert &&
        (state != database::DataSetState::Edit || login.AsString() == login.OldValue().AsString()))
        return;
    // A login the database finds taken (also with blanks at its end) is the rule's to refuse, with its
    // message.
    const std::optional<std::int32_t> own =
        state == database::DataSetState::Edit
            ? std::optional<std::int32_t>(static_cast<std::int32_t>(users.FieldByName("CODIGO").AsInteger()))
            : std::nullopt;
    // Comes before the check of the text: returning lets the post go on to the rule that refuses a
    // taken login. In the other order, a taken login with a blank at its end would get the message
    // about blanks.
    if (LoginTaken(CurrentDM().BD, login.AsString(), own)) return;
    if (const std::optional<std::string> refusal = text_rules::LoginRefusal(login.AsString(), "Login")) {
        // Nothing is posted: the row stays as typed, for another try.
        webform::Session::Current().ShowMessage(*refusal);
        throw database::Abort();
    }
}

void TFmUsuarios::DSUsuariosDataChange() {
    FollowOwner();
}

void TFmUsuarios::DSUsuariosStateChange() {
    // CODIGO starts at 0 because the database has not stored the row yet. These values are set
    // before FollowOwner, which then meets a filled row.
    FillStartingValues([](database::DataSet& row) {
        row.FieldByName("CODIGO").SetAsInteger(0);
        row.FieldByName("EMAIL").SetAsString("@");
        row.FieldByName("EMPRESA").SetAsInteger(Empresa());
        row.FieldByName("SISTEMA").SetAsInteger(Sistema());
        row.FieldByName("EMPRESAPADRAO").SetAsInteger(0);
        row.FieldByName("LOGIN").SetAsString("0");
        row.FieldByName("SENHA").SetAsString(kPasswordPlaceholder);
        row.FieldByName("TIPO").SetAsString("U");
    });
    // Entering or leaving edit and insert: the lists follow too.
    FollowOwner();
}

void TFmUsuarios::GrdUsuariosColumnHeaderClick(int column) {
    ColumnHeaderClick(column);
}

// Unlike the groups page, both lists are reread whatever the state of the owner, so during an edit
// the right list also shows what is stored.
void TFmUsuarios::CarregaListas(std::int32_t code) {
    TDM& dm = CurrentDM();
    dm.CDSGruposUsu.Close();
    dm.CDSGruposUsu.ParamByName("USUARIO").SetAsInteger(code);
    dm.BindSiteNumbers(dm.CDSGruposUsu);
    dm.CDSGruposUsu.Open();
    // Reopened without binding: the site numbers set in IWAppFormCreate still apply.
    dm.CDSGrupos.Close();
    dm.CDSGrupos.Open();
    // The right list first: FillUnassigned leaves out what it finds there, so the reverse order
    // would compare the catalogue with the previous user's groups.
    Transfer().FillAssigned();
    Transfer().FillUnassigned();
}
