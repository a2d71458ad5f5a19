/*
 * Runs the login page, where a visitor signs in, starts one of three registrations, asks for a
 * forgotten password or leaves the site. The constructor builds the controls and wires their
 * events; IWAppFormCreate takes settings from the configuration, and IWAppFormRender refreshes the
 * list address and the pending message each time. A login passes through the attempt limits and
 * one database transaction before the session's user fields are filled, permissions loaded and the
 * main menu shown. The pages opened from here are shown without releasing this one.
 */
#include "pages/entry/TFmPrincipal.h"

#include <chrono>
#include <initializer_list>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "data/Accounts.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "pages/SitePages.h"
#include "pages/entry/SiteColors.h"
#include "pages/entry/TFmMenu.h"
#include "pages/entry/TextRules.h"
#include "pages/entry/TfmEnvioSenha.h"
#include "pages/products/QuestionnaireLinks.h"
#include "pages/registration/TfmCadAuditor.h"
#include "pages/registration/TfmCadConsultor.h"
#include "pages/registration/TfmCadEmpresas.h"
#include "services/AbuseLimits.h"
#include "services/EnviaEmail.h"
#include "services/MailOutbox.h"
#include "services/Permissoes.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

const char* const kBoxColor = "#ECF9FF";
const char* const kBarColor = "#0080C0";

void ShowMessage(const std::string& text) {
    webform::Session::Current().ShowMessage(text);
}

// The registration buttons: the visitor is not logged in, so no permission
// holds; the dataset waits in insert state for the registration page.
void OpenRegistration(database::ClientDataSet& dataset, const webform::PageClass& pageClass) {
    TUserSession::Current().Permissoes.clear();
    // The record is appended before CreatePage, so the page's own construction and creation
    // handler already find it waiting.
    dataset.Open();
    dataset.Append();
    webform::Session& session = webform::Session::Current();
    session.Show(session.CreatePage(pageClass));
}

}  // namespace

const webform::PageClass& TFmPrincipal::Class() {
    // Declare runs on the first call only; the reference then keeps naming the same page class.
    static const webform::PageClass& pageClass =
        site_pages::Declare<TFmPrincipal>("TFmPrincipal", "Login de Acesso ao Sistema");
    return pageClass;
}

namespace {
const site_pages::Registration<TFmPrincipal> registration;
}  // namespace

TFmPrincipal::TFmPrincipal() : Page(Class()) {
    SetBackgroundColor("#FFFFFF");
    const auto font = [](int points, bool bold, const char* color = "") {
        return webform::Font{"", points, bold, false, color};
    };

    Mensagem = Add<webform::Label>("Mensagem", "Mensagem");
    Mensagem->SetVisible(false);
    Mensagem->GetFont() = font(10, true, site_colors::kRed);
    IWLabel3 = Add<webform::Label>("IWLabel3", "Certificação de Software em Saúde");
    IWLabel3->GetFont() = font(18, true);
    IWLabel3->SetHeadingLevel(1);
    IWLabel4 = Add<webform::Label>("IWLabel4", "Tavorium (TAVO)");
    IWLabel4->GetFont() = font(12, true);
    IWLabel5 = Add<webform::Label>("IWLabel5", "Kemarion (KEM)");
    IWLabel5->GetFont() = font(12, true);
    IWImageFile1 = Add<webform::ImageFile>("IWImageFile1", "tavo.gif");
    IWImageFile1->SetSize(120, 86);
    IWImageFile1->SetAlternativeText("TAVO");
    IWImageFile2 = Add<webform::ImageFile>("IWImageFile2", "kem.jpg");
    IWImageFile2->SetSize(68, 68);
    IWImageFile2->SetAlternativeText("KEM");
    IWLabel6 = Add<webform::Label>(
        "IWLabel6", "Você já é cadastrado na \"Certificação TAVO-KEM\" e possui Login e Senha ?");
    IWLabel6->GetFont() = font(14, false);

    IWRegion2 = Add<webform::Region>("IWRegion2");
    IWRegion2->SetBackgroundColor(kBoxColor);
    IWLabel9 = Add<webform::Label>("IWLabel9", "SIM");
    IWLabel9->GetFont() = font(18, false);
    TIWHTMLLabel3 = Add<webform::HtmlLabel>(
        "TIWHTMLLabel3", "Eu já sou cadastrado na Certificação <br>e tenho um login e senha.");
    IWRectangle1 = Add<webform::Rectangle>("IWRectangle1", "Digite o seu Login e Senha");
    IWRectangle1->GetFont() = font(0, true, "#FFFFFF");
    IWRectangle1->SetBackgroundColor(kBarColor);
    IWLabel7 = Add<webform::Label>("IWLabel7", "Login");
    IWLabel7->GetFont() = font(0, true);
    edtUsuario = Add<webform::Edit>("edtUsuario");
    edtUsuario->SetAutocomplete("username");
    edtUsuario->SetFriendlyName("Login");
    IWLabel7->SetFor(edtUsuario);
    IWLabel8 = Add<webform::Label>("IWLabel8", "Senha");
    IWLabel8->GetFont() = font(0, true);
    edtSenha = Add<webform::Edit>("edtSenha");
    edtSenha->SetPasswordPrompt(true);
    edtSenha->SetAutocomplete("current-password");
    edtSenha->SetFriendlyName("Senha");
    IWLabel8->SetFor(edtSenha);
    IWButton4 = Add<webform::Button>("IWButton4", "Ok");
    IWButton3 = Add<webform::Button>("IWButton3", "Cancelar");
    IWLink3 = Add<webform::Link>("IWLink3", "Se você esqueceu ou não sabe");
    IWLink4 = Add<webform::Link>("IWLink4", "a sua senha, clique aqui.");
    // Add makes each control on the page; SetParent then moves it into the box, so a control left
    // out of this list would stay outside the region.
    for (webform::Control* control :
         std::initializer_list<webform::Control*>{IWLabel9, TIWHTMLLabel3, IWRectangle1, IWLabel7, edtUsuario,
                                                  IWLabel8, edtSenha, IWButton4, IWButton3, IWLink3, IWLink4})
        control->SetParent(*IWRegion2);

    IWRegion4 = Add<webform::Region>("IWRegion4");
    IWRegion4->SetBackgroundColor(kBoxColor);
    IWLabel10 = Add<webform::Label>("IWLabel10", "NÃO");
    IWLabel10->GetFont() = font(18, false);
    TIWHTMLLabel5 =
        Add<webform::HtmlLabel>("TIWHTMLLabel5", "Preciso me cadastrar e <br>criar um Login e Senha");
    IWRectangle3 = Add<webform::Rectangle>("IWRectangle3", "Selecione o tipo de cadastro");
    IWRectangle3->GetFont() = font(0, true, "#FFFFFF");
    IWRectangle3->SetBackgroundColor(kBarColor);
    IWButton5 = Add<webform::Button>("IWButton5", "Empresa/Instituição");
    IWButton1 = Add<webform::Button>("IWButton1", "Auditor Credenciado");
    IWButton2 = Add<webform::Button>("IWButton2", "Consultor Credenciado");
    for (webform::Control* control : std::initializer_list<webform::Control*>{
             IWLabel10, TIWHTMLLabel5, IWRectangle3, IWButton5, IWButton1, IWButton2})
        control->SetParent(*IWRegion4);

    IWURL1 = Add<webform::Url>(
        "IWURL1", "Veja o manual de Manual de Requisitos de Segurança, Conteúdo e Funcionalidades");
    IWURL1->SetTargetName("manual");
    // The manual is the society's own document on its own site: its window keeps the opener, so the next
    // click finds it by name instead of opening another.
    IWURL1->SetOpenerKept(true);
    IWURL3 = Add<webform::Url>("IWURL3", "para Sistemas de Registro Eletrônico em Saúde (RES). ");
    IWURL3->SetTargetName("manual");
    IWURL3->SetOpenerKept(true);
    IWURL2 = Add<webform::Url>("IWURL2", "Veja a lista das empresas que declaram estar em conformidade");
    IWURL2->SetTargetName("listaempresas");
    for (webform::Url* link : {IWURL1, IWURL3, IWURL2}) link->Window() = {true, true, true, 0, 0};

    SetActiveControl(edtUsuario);

    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
    OnRender = [this](webform::Page&) { IWAppFormRender(); };
    // Submitting from either box takes the same path as the Ok button.
    edtUsuario->OnSubmit = [this](webform::Component*) { IWButton4Click(); };
    edtSenha->OnSubmit = [this](webform::Component*) { IWButton4Click(); };
    IWButton4->OnClick = [this](webform::Component*) { IWButton4Click(); };
    IWButton3->OnClick = [this](webform::Component*) { IWButton3Click(); };
    IWButton5->OnClick = [this](webform::Component*) { IWButton5Click(); };
    IWButton1->OnClick = [this](webform::Component*) { IWButton1Click(); };
    IWButton2->OnClick = [this](webform::Component*) { IWButton2Click(); };
    // Both links are halves of one sentence and lead to the same page. Validation is off so that
    // empty login boxes do not hold back someone who has forgotten the password.
    for (webform::Link* link : {IWLink3, IWLink4}) {
        link->SetDoSubmitValidation(false);
        link->OnClick = [this](webform::Component*) { IWLink2Click(); };
    }
}

// Runs for each login page created, hence per session rather than once per process; the mail
// timeout and the call to StartRunning are therefore repeated.
void TFmPrincipal::IWAppFormCreate() {
    const auto config = SiteConfiguration::Load();
    // Set before the outbox starts, so queued mails do not go out ahead of the configured limit.
    DefineTempoLimiteEmail(site_settings::MailTimeout(*config));
    // Mails queued before a restart go out once the configuration is known.
    MailOutbox::StartRunning();
    const std::string manual = site_settings::RequirementsManual(*config);
    IWURL1->SetAddress(manual);
    IWURL3->SetAddress(manual);
}

void TFmPrincipal::IWAppFormRender() {
    // The public list is the service's: beside this site on the host the browser asked for, else on
    // the configured server; never on the address the host listens on.
    const std::optional<std::string> beside = questionnaire_links::BaseBesideThisSite();
    // The two parts are joined with nothing between them: the base beside this site has to end in
    // its own separator, while kPublicListPath brings its leading slash for the configured server.
    IWURL2->SetAddress(beside ? *beside + "listafase1"
                              : site_settings::PublicListServer(*SiteConfiguration::Snapshot()) +
                                    kPublicListPath);
    // Read at each render and not cleared here, so a pending message stays visible until other
    // code empties or replaces it.
    const std::string& pending = TUserSession::Current().MensagemPendente;
    Mensagem->SetVisible(!pending.empty());
    Mensagem->SetCaption(pending);
}

// Signs a visitor in through a chain of early returns: empty boxes, a wait still running, a login
// the column cannot hold, an unknown login, a wait on the account, a wrong password. The session's
// user fields are written only after all of these have passed, so a refused attempt leaves them as
// they were.
void TFmPrincipal::IWButton4Click() {
    // Both boxes are needed; nothing is looked up without them.
    if (edtUsuario->Text().empty() || edtSenha->Text().empty()) {
        ShowMessage("Preencha os campos Usuário e Senha");
        return;
    }
    // Two forms are kept: login is what the account lookup and the length check use, guessed has
    // its blanks taken out and serves for counting attempts and for comparing with the stored
    // login.
    const std::string login = text_rules::UpperCaseLogin(edtUsuario->Text());
    const std::string guessed = text_rules::WithoutBlanks(login);
    TUserSession& user = TUserSession::Current();
    webform::Session& session = webform::Session::Current();

    // Guessing is refused at once while its failures ask for a wait; an attempt refused so counts nothing
    // (and is not logged: the failures that asked for the wait were).
    abuse_limits::LoginAttempt attempt(abuse_limits::CurrentVisitor(), guessed);
    if (attempt.Wait().count() > 0) {
        ShowMessage(abuse_limits::WaitMessage(attempt.Wait()));
        return;
    }
    // For refusals before any account is identified; a wrong password is recorded through
    // WrongPassword inside the transaction instead.
    const auto refuse = [&](const std::string& message) {
        attempt.Failed();
        ShowMessage(message);
    };
    // A login the database cannot even hold belongs to no account.
    if (!text_rules::CanBeInColumn(login, text_rules::kLoginLength)) {
        site::LogWarning("login recusado: nome de acesso que nenhuma conta pode ter");
        refuse("Nome de Acesso de Usuário Inválido");
        return;
    }

    // The account of that login in this system and company: the stored login (empty when there is no
    // account), then its turn among the attempts on it, then the password; all in one short transaction.
    UnitOfWork work(CurrentDM());
    const std::optional<Account> account = FindAccountByLogin(work.Transaction(), login);
    const std::string storedLogin = account ? account->login : std::string();
    if (text_rules::WithoutBlanks(storedLogin) != guessed) {
        site::LogWarning("login recusado: nome de acesso desconhecido (" + login + ")");
        refuse("Nome de Acesso de Usuário Inválido");
        return;
    }
    // The earlier wait went by visitor and typed login; this one goes by the account's code.
    if (const auto left = attempt.StartForAccount(work.Transaction(), account->codigo); left.count() > 0) {
        ShowMessage(abuse_limits::WaitMessage(left));
        return;
    }
    if (account->senha != edtSenha->Text()) {
        // The failure is recorded through this transaction, so this refusal commits before
        // returning, unlike the ones above; without the Commit the failed try would not be kept.
        attempt.WrongPassword(work.Transaction());
        work.Commit();
        site::LogWarning("login recusado: senha inválida para " + storedLogin);
        ShowMessage("Senha Inválida");
        return;
    }
    // Success is recorded and committed before the session changes: if Commit throws, the visitor
    // is still not signed in.
    attempt.Succeeded(work.Transaction());
    work.Commit();

    // The session takes the account.
    user.EmailUsuario = account->email;
    // CodigoUsuario has to be set before the group and permission lookups below, which take it as
    // their key.
    user.CodigoUsuario = account->codigo;
    user.LoginUsuario = account->login;
    user.NomeUsuario = account->nome;

    // The first group decides the kind of user.
    database::Connection& connection = CurrentDM().BD;
    user.GrupoUsuario = FirstGroupOf(connection, user.CodigoUsuario);
    // The group number doubles as the type: group 3 gives TipoCadastro 3, for which TFmMenu shows
    // the consultants' text.
    user.TipoCadastro = user.GrupoUsuario;

    // Permissions, then the main menu on top of this page.
    CarregaPermissoes(user.CodigoUsuario);
    // Permissions and the signed-in mark come before CreatePage: opening a page can be refused
    // with AccessDenied, and the menu frame applies the permissions when it renders.
    session.MarkSignedIn();
    site::LogInfo("login de " + user.LoginUsuario + " aceito");
    session.Show(session.CreatePage<TFmMenu>());
}

// The three registration buttons differ only in the dataset that gets the new record and in the
// page that is opened.
void TFmPrincipal::IWButton5Click() {
    OpenRegistration(CurrentDM().SDSEmpresas, TfmCadEmpresas::Class());
}

void TFmPrincipal::IWButton1Click() {
    OpenRegistration(CurrentDM().SDSAuditores, TfmCadAuditor::Class());
}

void TFmPrincipal::IWButton2Click() {
    OpenRegistration(CurrentDM().SDSConsultores, TfmCadConsultor::Class());
}

// Cancelling ends the whole session, not just this page, and sends the browser to the site's home
// page.
void TFmPrincipal::IWButton3Click() {
    webform::Session::Current().TerminateAndRedirect(site_settings::HomePage());
}

void TFmPrincipal::IWLink2Click() {
    webform::Session& session = webform::Session::Current();
    session.Show(session.CreatePage<TfmEnvioSenha>());
}
