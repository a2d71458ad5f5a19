/*
 * Lets the signed-in user change the password. The button's handler wraps ChangePassword, which
 * checks the three boxes in turn, stopping with a message at the first failure, and then writes
 * the new password to the account and the participant's row in one unit of work. The user comes
 * from the session, not from the page: the login box is only for display. Nothing is written until
 * every check has passed.
 */
#include "pages/administration/TfmInfoUsuario.h"

#include <initializer_list>

#include "data/Accounts.h"
#include "data/Participants.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "pages/SitePages.h"
#include "pages/registration/RegistrationPage.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

const webform::PageClass& TfmInfoUsuario::Class() {
    static const webform::PageClass& pageClass = site_pages::Declare<TfmInfoUsuario>(
        "TfmInfoUsuario", "Mudança de Senha do Usuário", 0,
        MenuButton{.place = 6, .control = "IWImageFile11", .image = "bsenha.gif", .text = "Senha"});
    return pageClass;
}

namespace {
const site_pages::Registration<TfmInfoUsuario> registration;
}  // namespace

TfmInfoUsuario::TfmInfoUsuario() : FramedPage(Class()) {
    const webform::Font bold{"Verdana", 10, true, false, ""};
    IWRegion1 = Add<webform::Region>("IWRegion1");
    IWRegion1->SetBackgroundColor("#ECF9FF");
    IWRegion1->SetCssClass("centralizado");
    IWLabel1 = Add<webform::Label>("IWLabel1", "Usuário");
    EdtUsuario = Add<webform::Edit>("EdtUsuario");
    // For display only; ChangePassword identifies the account by the session's user code and never
    // reads this box.
    EdtUsuario->SetReadOnly(true);
    IWLabel2 = Add<webform::Label>("IWLabel2", "Senha atual");
    EdtSenha = Add<webform::Edit>("EdtSenha");
    IWLabel3 = Add<webform::Label>("IWLabel3", "Nova Senha");
    NovaSenha = Add<webform::Edit>("NovaSenha");
    IWLabel4 = Add<webform::Label>("IWLabel4", "Confirme Senha");
    ConfirmaSenha = Add<webform::Edit>("ConfirmaSenha");
    IWButton2 = Add<webform::Button>("IWButton2", "Mudar Senha");
    IWButton2->SetConfirmation("Confirma a mudança de senha");
    IWButton1 = Add<webform::Button>("IWButton1", "Cancelar");
    for (webform::Label* label : {IWLabel1, IWLabel2, IWLabel3, IWLabel4}) label->GetFont() = bold;
    // All three boxes hide what is typed.
    for (webform::Edit* box : {EdtSenha, NovaSenha, ConfirmaSenha}) box->SetPasswordPrompt(true);
    // Standard HTML autocomplete values: they let a password manager fill in the current password
    // and treat the other two boxes as one new password.
    EdtUsuario->SetAutocomplete("username");
    EdtSenha->SetAutocomplete("current-password");
    NovaSenha->SetAutocomplete("new-password");
    ConfirmaSenha->SetAutocomplete("new-password");
    IWLabel1->SetFor(EdtUsuario);
    IWLabel2->SetFor(EdtSenha);
    IWLabel3->SetFor(NovaSenha);
    IWLabel4->SetFor(ConfirmaSenha);
    for (webform::Control* control :
         std::initializer_list<webform::Control*>{IWLabel1, EdtUsuario, IWLabel2, EdtSenha, IWLabel3,
                                                  NovaSenha, IWLabel4, ConfirmaSenha, IWButton2, IWButton1})
        control->SetParent(*IWRegion1);
    SetActiveControl(EdtSenha);

    IWButton2->OnClick = [this](webform::Component*) { IWButton2Click(); };
    IWButton1->OnClick = [this](webform::Component*) { IWButton1Click(); };
    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TfmInfoUsuario::IWAppFormCreate() {
    EdtUsuario->SetText(TUserSession::Current().LoginUsuario);
}

void TfmInfoUsuario::IWButton1Click() {
    webform::Session& session = webform::Session::Current();
    // Cancelling releases the page without writing anything.
    session.Release(*this);
}

void TfmInfoUsuario::IWButton2Click() {
    // Errors from the lookup or the writes are reported to the user here. An error before the
    // commit also skips the success message, so that message appears only after a completed
    // change.
    try {
        ChangePassword();
    } catch (const std::exception& error) {
        webform::Session::Current().ReportError(error);
    }
}

void TfmInfoUsuario::ChangePassword() {
    const std::string current = EdtSenha->Text();
    const std::string password = NovaSenha->Text();
    const std::string confirmation = ConfirmaSenha->Text();
    const TUserSession& user = TUserSession::Current();
    webform::Session& session = webform::Session::Current();

    // Has to come before the comparison with the stored password: a missing account reads as an
    // empty one, which an empty box would otherwise match.
    if (current.empty() || password.empty() || confirmation.empty()) {
        session.ShowMessage("Preencha todos os campos");
        return;
    }

    // No row reads as an empty stored password.
    TDM& dm = CurrentDM();
    // Read from the database at the time of the click, so a password changed since the page was
    // opened is the one that counts.
    if (StoredPassword(dm.BD, user.CodigoUsuario).value_or(std::string()) != current) {
        session.ShowMessage("Senha Inválida");
        return;
    }

    // Compared only once the current password has proved right, so a user with both mistakes hears
    // of the current password first.
    if (password != confirmation) {
        session.ShowMessage("Confirma Senha deve ser igual a Nova Senha");
        return;
    }
    // What the account's column cannot hold is told before anything is written.
    if (webform::LimitCharacters(password, RegistrationPage::kPasswordLength) != password) {
        session.ShowMessage("O campo \"Nova Senha\" aceita no máximo " +
                            std::to_string(RegistrationPage::kPasswordLength) + " caracteres.");
        return;
    }

    // The account and the participant's row change together or not at all.
    UnitOfWork work(dm);
    // Both writes go through the transaction of the same unit of work. If the second one throws,
    // Commit is never reached and the first does not stand alone.
    SetAccountPassword(work.Transaction(), user.CodigoUsuario, password);
    SetParticipantPassword(work.Transaction(), user.TipoCadastro, user.CodigoUsuario, password);
    work.Commit();

    // After Commit, so success is never announced for a change that failed.
    session.ShowMessage("Senha alterada com sucesso");
}
