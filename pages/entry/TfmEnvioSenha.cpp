/*
 * Sends an account's login data to its e-mail address for a visitor who is not logged in. Both
 * boxes and both Ok buttons lead to one handler, which picks the search key from the boxes'
 * contents, takes one look-up from the visitor's allowance, finds the account, checks the mail
 * limit and sends. Each refusal shows a message and leaves the page open. Success stores a
 * confirmation in the user session and releases the page, so the message outlives it.
 */
#include "pages/entry/TfmEnvioSenha.h"

#include <exception>
#include <initializer_list>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "core/UserMessages.h"
#include "data/Accounts.h"
#include "data/TDM.h"
#include "pages/SitePages.h"
#include "pages/entry/TextRules.h"
#include "services/AbuseLimits.h"
#include "services/SiteMail.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

const webform::PageClass& TfmEnvioSenha::Class() {
    static const webform::PageClass& pageClass =
        site_pages::Declare<TfmEnvioSenha>("TfmEnvioSenha", "Envio de Login e Senha");
    return pageClass;
}

namespace {
const site_pages::Registration<TfmEnvioSenha> registration;
}  // namespace

TfmEnvioSenha::TfmEnvioSenha() : Page(Class()) {
    SetBackgroundColor("#FFFFFF");
    const webform::Font bold{"Verdana", 10, true, false, ""};

    IWRegion1 = Add<webform::Region>("IWRegion1");
    IWRegion1->SetBackgroundColor("#ECF9FF");
    IWRectangle1 = Add<webform::Rectangle>("IWRectangle1", "Envio de Senha");
    IWRectangle1->GetFont() = {"Verdana", 10, true, false, "#FFFFFF"};
    IWRectangle1->SetBackgroundColor("#0080C0");
    IWRectangle1->SetAlignment(webform::TextAlignment::Center);
    IWRectangle1->SetHeadingLevel(1);
    IWLabel9 = Add<webform::Label>("IWLabel9", "1) Informe o seu Login e clique em Ok.");
    IWLabel10 = Add<webform::Label>("IWLabel10", "Login");
    IDVirtual2 = Add<webform::Edit>("IDVirtual2");
    IDVirtual2->SetAutocomplete("username");
    IDVirtual2->SetFriendlyName("Login");
    IWLabel10->SetFor(IDVirtual2);
    IWButton7 = Add<webform::Button>("IWButton7", "Ok");
    IWButton8 = Add<webform::Button>("IWButton8", "Cancelar");
    IWLabel2 = Add<webform::Label>("IWLabel2", "ou");
    IWLabel2->SetAlignment(webform::TextAlignment::Center);
    IWLabel13 = Add<webform::Label>("IWLabel13", "2) Informe o seu E-mail e clique em Ok.");
    IWLabel1 = Add<webform::Label>("IWLabel1", "E-mail");
    EdtEmail = Add<webform::Edit>("EdtEmail");
    EdtEmail->SetAutocomplete("email");
    EdtEmail->SetFriendlyName("E-mail");
    IWLabel1->SetFor(EdtEmail);
    IWButton5 = Add<webform::Button>("IWButton5", "Ok");
    IWButton6 = Add<webform::Button>("IWButton6", "Cancelar");
    // The font is set on the labels alone; the rectangle has its own white one from above.
    for (webform::Label* label : {IWLabel9, IWLabel10, IWLabel2, IWLabel13, IWLabel1})
        label->GetFont() = bold;
    // The list's type is spelled out because the elements are pointers to different control
    // classes, from which the compiler could not deduce a common one. A control added to the page
    // must be added here too, or it does not become a child of the region.
    for (webform::Control* control : std::initializer_list<webform::Control*>{
             IWRectangle1, IWLabel9, IWLabel10, IDVirtual2, IWButton7, IWButton8, IWLabel2, IWLabel13,
             IWLabel1, EdtEmail, IWButton5, IWButton6})
        control->SetParent(*IWRegion1);
    SetActiveControl(IDVirtual2);

    // The handlers do not learn which button or box fired. With both boxes filled, the Ok beside
    // the login still searches by e-mail.
    const auto send = [this](webform::Component*) { IWButton2Click(); };
    const auto cancel = [this](webform::Component*) { IWButton1Click(); };
    IDVirtual2->OnSubmit = send;
    EdtEmail->OnSubmit = send;
    IWButton7->OnClick = send;
    IWButton5->OnClick = send;
    IWButton8->OnClick = cancel;
    IWButton6->OnClick = cancel;
}

std::vector<std::string> TfmEnvioSenha::MailBody(const std::string& nome, const std::string& login,
                                                 const std::string& senha) {
    // The empty strings are the blank lines between the mail's paragraphs.
    return {
        "Prezado(a) " + nome,
        "",
        "Para acesso o sistema de Administração de Sites utilize :",
        "",
        "Login : " + login,
        "Senha : " + senha,
        "",
        "Atenciosamente,",
        "",
        "Sistema Portiva ",
    };
}

void TfmEnvioSenha::IWButton2Click() {
    // The e-mail box wins; with both boxes empty the click does nothing.
    const std::string email = EdtEmail->Text();
    const std::string typedLogin = IDVirtual2->Text();
    const bool byEmail = !email.empty();
    if (!byEmail && typedLogin.empty()) return;

    // Each look-up tells whether the account exists: a visitor has only so many an hour.
    webform::Session& session = webform::Session::Current();
    // Taken before the text is examined, so a text no column can hold uses up a look-up as well. A
    // click with both boxes empty has already returned and costs nothing.
    if (!abuse_limits::TakeLookup(abuse_limits::CurrentVisitor())) {
        site::LogWarning("consulta de login e senha recusada: limite por hora atingido");
        session.ShowMessage(abuse_limits::kLookupLimitReached);
        return;
    }

    // The account, in this system and the configured company. A text the database cannot even hold
    // belongs to no account.
    const auto values = SiteConfiguration::Values();
    // Logins are stored in capitals, so the typed one is converted before the length check and the
    // search. The e-mail is searched as typed.
    const std::string login = text_rules::UpperCaseLogin(typedLogin);
    const char* const notFound = byEmail ? "E-mail não encontrado" : "Login não encontrado";
    // The limit follows the key: 100 characters for an e-mail, 30 for a login. The message is the
    // same as for an account that does not exist.
    if (!text_rules::CanBeInColumn(byEmail ? email : login,
                                   byEmail ? text_rules::kEmailLength : text_rules::kLoginLength)) {
        session.ShowMessage(notFound);
        return;
    }
    const std::optional<Account> account = FindAccountExactly(
        CurrentDM().BD, byEmail ? AccountKey::Email : AccountKey::Login, byEmail ? email : login);
    // No account: say which lookup failed.
    if (!account) {
        session.ShowMessage(notFound);
        return;
    }

    // Whatever fails while mailing is shown with its own text.
    try {
        // When the search was by e-mail, the typed text is both the key and the recipient;
        // otherwise the account's own address is used.
        const std::string storedEmail = byEmail ? email : account->email;
        const std::string address = session.RemoteAddress();
        // The limit is keyed by the login without surrounding blanks, so a stored login with stray
        // blanks shares one count with its trimmed form. The mail itself shows the login as
        // stored.
        const std::string limited = text_rules::WithoutBlanks(account->login);
        if (!abuse_limits::MailAllowed(address, storedEmail, limited)) {
            site::LogWarning("e-mail de login e senha não enviado: limite por hora atingido");
            session.ShowMessage(abuse_limits::kMailLimitReached);
            return;
        }
        const std::vector<std::string> body = MailBody(account->nome, account->login, account->senha);
        const bool sent =
            EnviaEmailDoSite(*values, "TEXTO", "Sistema", account->nome, storedEmail, "", "Envio de Login", body);
        // Called before the result is looked at, so an attempt that returned false is reported to
        // the limits too. An exception from the sending call skips this line.
        abuse_limits::MailSent(address, storedEmail, limited);
        if (!sent) {
            session.ShowMessage("Erro ao enviar e-mail");
            return;
        }
        site::LogInfo("login e senha enviados por e-mail a pedido (" +
                      std::string(byEmail ? "pelo e-mail" : "pelo login") + ")");
        // The page is about to go, so the text is left in the user session for another page to
        // show. The login branch names the address, which the visitor did not type; the e-mail
        // branch has no need to.
        TUserSession::Current().MensagemPendente =
            byEmail ? "E-mail enviado com sucesso !"
                    : "E-mail enviado com sucesso para " + storedEmail + " ! ";
        // Kept as the last step: nothing after it uses the page's controls.
        session.Release(*this);
    } catch (const std::exception& error) {
        // The log gets the exception's own text, while the visitor gets the wording that
        // UserTextOf makes of it.
        site::LogError(std::string("e-mail de login e senha não enviado: ") + error.what());
        session.ShowMessage("E-mail não enviado. Erro : " + site::UserTextOf(error));
    }
}

void TfmEnvioSenha::IWButton1Click() {
    webform::Session::Current().Release(*this);
}
