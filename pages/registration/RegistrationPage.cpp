#include "pages/registration/RegistrationPage.h"

#include <algorithm>
#include <string_view>

#include "common/Text.h"
#include "core/SiteErrors.h"
#include "core/SiteLog.h"
#include "data/Accounts.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "pages/entry/SiteColors.h"
#include "pages/entry/TFmMenu.h"
#include "pages/entry/TextRules.h"
#include "services/AbuseLimits.h"
#include "services/MailOutbox.h"
#include "services/Permissoes.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

const char* const kEmailInvalid = "E-mail inválido, informe corretamente";
const char* const kConfirmationDiffers = "Confirma Senha deve ser igual à Senha";
const char* const kLoginTaken = "Login já existente, informe outro";
const char* const kUpdated = "Cadastro atualizado com sucesso !";
// The own registration's button needs this code; the pages open for visitors too (from the login page).
constexpr int kOwnRegistrationPermission = 10;

const webform::Font kLabelFont{"Verdana", 10, true, false, ""};
const webform::Font kStarFont{"Verdana", 10, true, false, site_colors::kRed};
const webform::Font kNoteFont{"Verdana", 8, false, false, site_colors::kRed};

// Boxes as wide as their longest text, within what the rows allow.
int BoxWidth(int maxLength) {
    return std::clamp(maxLength * 9 + 20, 90, 360);
}

void ShowMessage(const std::string& text) {
    webform::Session::Current().ShowMessage(text);
}

bool Editing(const database::ClientDataSet& dataset) {
    return dataset.State() == database::DataSetState::Edit;
}

}  // namespace

const std::vector<std::string>& RegistrationPage::StateCodes() {
    static const std::vector<std::string> codes = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                                                   "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                                   "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    return codes;
}

std::vector<std::string> RegistrationPage::WelcomeMailBody(const std::string& name, const std::string& login,
                                                           const std::string& password) {
    return {
        "A(o) " + name + ",",
        "",
        "Agradecemos o seu cadastro na Certificação TAVO-KEM.",
        "",
        "Para acesso o sistema você cadastrou : ",
        "",
        "Login : " + login,
        "Senha : " + password,
        "",
        "Atenciosamente,",
        "",
        "Site - Certificação TAVO-KEM",
    };
}

MenuButton RegistrationPage::OwnRowButton(const ParticipantKind& kind) {
    return MenuButton{.place = 1,
                      .control = "IWImageFile6",
                      .image = "bcadastro.gif",
                      .text = "Cadastro",
                      .permission = kOwnRegistrationPermission,
                      .opensFor = [&kind] { return TUserSession::Current().TipoCadastro == kind.group; },
                      // The participant's own row, ready for editing.
                      .beforeOpening =
                          [&kind] {
                              database::ClientDataSet& dataset = CurrentDM().*kind.dataset;
                              dataset.Close();
                              dataset.ParamByName("ID").SetAsInteger(TUserSession::Current().CodigoUsuario);
                              dataset.Open();
                              dataset.Edit();
                          }};
}

RegistrationPage::RegistrationPage(const webform::PageClass& pageClass, const ParticipantKind& kind)
    : FramedPage(pageClass), kind_(kind), dataset_(CurrentDM().*kind.dataset), source_(&dataset_) {
    SetBackgroundColor("#FFFFFF");
    // The rows at the left (fields, check box, buttons), the texts at the right.
    conteudo_ = Add<webform::Region>("Conteudo", webform::Region::Layout::Row);
    conteudo_->SetCssClass("cadastro");
    formulario_ = Add<webform::Region>("Formulario", webform::Region::Layout::Column);
    formulario_->SetParent(*conteudo_);
    campos_ = Add<webform::Region>("Campos", webform::Region::Layout::Grid);
    campos_->SetParent(*formulario_);
    informacoes_ = Add<webform::Region>("Informacoes", webform::Region::Layout::Column);
    informacoes_->SetParent(*conteudo_);
}

RegistrationPage::~RegistrationPage() {
    try {
        if (dataset_.Active()) dataset_.Cancel();
    } catch (const std::exception&) {
        // Nothing pending is worth failing the page's release for.
    }
}

std::string RegistrationPage::NextLabelName() {
    return "IWLabel" + std::to_string(++labelCount_);
}

webform::Label* RegistrationPage::AddLabel(const char* text, bool marked, webform::Label** star) {
    auto* label = Add<webform::Label>(NextLabelName(), text);
    label->GetFont() = kLabelFont;
    if (!marked || !kind_.marksRequiredLabels) {
        label->SetParent(*campos_);
        return label;
    }
    // The label and its mark share the first cell of the row.
    auto* cell = Add<webform::Region>("Rotulo" + label->Name(), webform::Region::Layout::Row);
    cell->SetParent(*campos_);
    label->SetParent(*cell);
    auto* mark = Add<webform::Label>(NextLabelName(), "*");
    mark->GetFont() = kStarFont;
    mark->SetParent(*cell);
    if (star) *star = mark;
    return label;
}

webform::DBEdit* RegistrationPage::AddFieldBox(const char* control, const char* label, const char* field,
                                               int maxLength, const char* friendlyName) {
    webform::Label* caption = AddLabel(label, friendlyName != nullptr);
    auto* box = Add<webform::DBEdit>(control);
    caption->SetFor(box);
    box->SetDataSource(&source_);
    box->SetDataField(field);
    box->SetMaxLength(maxLength);
    box->SetWidth(BoxWidth(maxLength));
    box->SetRequired(friendlyName != nullptr);
    // A refused value names the box as its label does.
    box->SetFriendlyName(friendlyName ? friendlyName : label);
    box->SetParent(*campos_);
    if (!focusSet_) {
        SetActiveControl(box);
        focusSet_ = true;
    }
    return box;
}

webform::DBComboBox* RegistrationPage::AddStateList(const char* control) {
    webform::Label* caption = AddLabel("UF", false);
    auto* list = Add<webform::DBComboBox>(control);
    caption->SetFor(list);
    list->SetDataSource(&source_);
    list->SetDataField("UF");
    list->SetItems(StateCodes());
    list->SetNoSelectionText("UF");
    list->SetRequireSelection(true);
    list->SetFriendlyName("UF");
    list->SetWidth(BoxWidth(2));
    list->SetParent(*campos_);
    return list;
}

webform::DBEdit* RegistrationPage::AddPasswordBox(const char* control) {
    webform::Label* caption = AddLabel("Senha", true, &passwordStar_);
    passwordBox_ = Add<webform::DBEdit>(control);
    caption->SetFor(passwordBox_);
    passwordBox_->SetAutocomplete("new-password");
    passwordBox_->SetDataSource(&source_);
    passwordBox_->SetDataField("SENHA");
    passwordBox_->SetPasswordPrompt(true);
    passwordBox_->SetMaxLength(kPasswordLength);
    passwordBox_->SetWidth(BoxWidth(kPasswordLength + 5));
    passwordBox_->SetRequired(true);
    passwordBox_->SetFriendlyName("Senha");
    passwordBox_->SetParent(*campos_);
    return passwordBox_;
}

webform::Edit* RegistrationPage::AddPasswordConfirmation() {
    webform::Label* caption = AddLabel("Confirma Senha", true, &confirmationStar_);
    ConfirmaSenha = Add<webform::Edit>("ConfirmaSenha");
    caption->SetFor(ConfirmaSenha);
    ConfirmaSenha->SetAutocomplete("new-password");
    ConfirmaSenha->SetPasswordPrompt(true);
    ConfirmaSenha->SetMaxLength(kPasswordLength);
    ConfirmaSenha->SetWidth(BoxWidth(kPasswordLength + 5));
    ConfirmaSenha->SetRequired(true);
    ConfirmaSenha->SetFriendlyName("Confirma Senha");
    ConfirmaSenha->SetParent(*campos_);
    return ConfirmaSenha;
}

webform::DBCheckBox* RegistrationPage::AddMembershipCheckBox(const char* control) {
    membershipBox_ = Add<webform::DBCheckBox>(control, "Associado à TAVO");
    membershipBox_->GetFont() = kLabelFont;
    membershipBox_->SetDataSource(&source_);
    membershipBox_->SetDataField("TAVO");
    membershipBox_->SetValueChecked("1");
    membershipBox_->SetValueUnchecked("0");
    membershipBox_->SetFriendlyName("Associado à TAVO");
    membershipBox_->SetParent(*formulario_);
    return membershipBox_;
}

void RegistrationPage::AddButtons(webform::Button*& confirm, webform::Button*& cancel) {
    auto* row = Add<webform::Region>("Botoes", webform::Region::Layout::Row);
    row->SetParent(*formulario_);
    confirm = Add<webform::Button>("IWButton1", "Confirmar Cadastro");
    confirm->OnClick = [this](webform::Component*) { IWButton1Click(); };
    confirm->SetParent(*row);
    cancel = Add<webform::Button>("IWButton2", "Cancelar");
    cancel->OnClick = [this](webform::Component*) { IWButton2Click(); };
    // Leaving takes nothing of what the boxes hold, refused texts included.
    cancel->SetDiscardsInput(true);
    cancel->SetParent(*row);
}

webform::TextLines* RegistrationPage::AddInformation(const char* control, std::vector<std::string> lines) {
    auto* text = Add<webform::TextLines>(control);
    text->GetFont() = kNoteFont;
    text->SetLines(std::move(lines));
    text->SetParent(*informacoes_);
    return text;
}

webform::Label* RegistrationPage::AddNote(const char* control, const char* text) {
    auto* note = Add<webform::Label>(control, text);
    note->GetFont() = kNoteFont;
    note->SetParent(*informacoes_);
    return note;
}

void RegistrationPage::IWAppFormRender() {
    FramedPage::IWAppFormRender();

    // On the own row the password boxes may stay empty: they keep the stored password.
    const bool editing = Editing(dataset_);
    passwordBox_->SetRequired(!editing);
    ConfirmaSenha->SetRequired(!editing);
    for (webform::Label* star : {passwordStar_, confirmationStar_})
        if (star) star->SetVisible(!editing);

    // What the boxes do not show the server does not keep either: a password
    // typed before must be typed again, and the row holds the stored one.
    ConfirmaSenha->SetText("");
    const bool changing = editing || dataset_.State() == database::DataSetState::Insert;
    if (database::Field* password = dataset_.FindField("SENHA"); changing && password) {
        const database::Value stored = password->OldValue().Stored();
        if (password->CurrentValue() != stored) password->SetValue(stored);
    }
}

void RegistrationPage::IWButton1Click() {
    try {
        Save();
    } catch (const std::exception& error) {
        webform::Session::Current().ReportError(error);
    }
}

void RegistrationPage::Save() {
    // One address the mail can go to, nothing more: a second address or a header line would ride along.
    if (!text_rules::IsEmailAddress(dataset_.FieldByName("EMAIL").AsString())) {
        ShowMessage(kEmailInvalid);
        return;
    }

    // The confirmation repeats the password exactly; on the own row two
    // empty boxes keep the stored one.
    database::Field& password = dataset_.FieldByName("SENHA");
    const std::string confirmation = ConfirmaSenha->Text();
    const bool keepsStored =
        Editing(dataset_) && confirmation.empty() && password.CurrentValue() == password.OldValue().Stored();
    if (!keepsStored && password.AsString() != confirmation) {
        ShowMessage(kConfirmationDiffers);
        return;
    }
    if (webform::LimitCharacters(password.AsString(), kPasswordLength) != password.AsString()) {
        ShowMessage("O campo \"Senha\" aceita no máximo " + std::to_string(kPasswordLength) + " caracteres.");
        return;
    }

    // Logins are kept in capitals (a to z only).
    database::Field& loginField = dataset_.FieldByName("LOGIN");
    const std::string login = text_rules::UpperCaseLogin(loginField.AsString());
    loginField.SetAsString(login);

    // The dataset's state decides.
    if (dataset_.State() == database::DataSetState::Insert)
        Register(login);
    else
        Update(login);
}

void RegistrationPage::Register(const std::string& login) {
    TDM& dm = CurrentDM();
    TUserSession& user = TUserSession::Current();

    // A taken login stops before any key is drawn.
    if (LoginTaken(login, std::nullopt)) {
        ShowMessage(kLoginTaken);
        return;
    }
    if (const auto refusal = text_rules::LoginRefusal(login, "Login")) {
        ShowMessage(*refusal);
        return;
    }
    // Every registration mails its password: the hourly mail limits hold registrations too.
    if (!abuse_limits::MailAllowed(webform::Session::Current().RemoteAddress(),
                                   dataset_.FieldByName("EMAIL").AsString(), "")) {
        site::LogWarning("cadastro recusado: limite de e-mails por hora atingido");
        ShowMessage(abuse_limits::kMailLimitReached);
        return;
    }

    // One key links the three rows.
    const std::int32_t key = dm.GeraChave("USUARIOS");
    dataset_.FieldByName("CODIGO").SetAsInteger(key);
    FillMembershipFlag();
    const Account account = AccountOfRow(key, "A");

    // The participant row, its account, its group and its welcome mail, all or none.
    const bool stored = StoreTogether([&](database::Transaction& transaction) {
        InsertAccount(transaction, account);
        AddMembership(transaction, key, kind_.group);
        QueueWelcomeMail(transaction, account);
    });
    if (!stored) return;
    // Whether the mail goes out or not, the registration goes on.
    abuse_limits::MailSent(webform::Session::Current().RemoteAddress(), account.email, "");

    // Logged in as a login would, then the main menu in place of this page.
    CarregaPermissoes(key);
    user.EmailUsuario = account.email;
    user.CodigoUsuario = key;
    user.LoginUsuario = account.login;
    user.NomeUsuario = account.nome;
    user.TipoCadastro = kind_.group;
    webform::Session& session = webform::Session::Current();
    session.MarkSignedIn();
    session.Release(*this);
    session.Show(session.CreatePage<TFmMenu>());
}

void RegistrationPage::Update(const std::string& login) {
    TUserSession& user = TUserSession::Current();

    // Keeping one's own login is fine; another account's is not.
    if (LoginTaken(login, user.CodigoUsuario)) {
        ShowMessage(kLoginTaken);
        return;
    }
    // A login kept as it is stored is no new look-alike.
    const auto refusal = login == dataset_.FieldByName("LOGIN").OldValue().AsString()
                             ? std::nullopt
                             : text_rules::LoginRefusal(login, "Login");
    if (refusal) {
        ShowMessage(*refusal);
        return;
    }

    // The row and the account change together.
    FillMembershipFlag();
    const Account account = AccountOfRow(user.CodigoUsuario, {});
    const bool stored =
        StoreTogether([&](database::Transaction& transaction) { UpdateAccount(transaction, account); });
    if (!stored) return;

    // The session follows; the page stays, ready for the next change.
    user.EmailUsuario = account.email;
    user.LoginUsuario = account.login;
    user.NomeUsuario = account.nome;
    dataset_.Edit();
    ShowMessage(kUpdated);
}

void RegistrationPage::FillMembershipFlag() {
    // A box nobody ticked leaves the field as it was: the flag still says "not a member".
    database::Field& flag = dataset_.FieldByName("TAVO");
    if (flag.IsNull()) flag.SetAsString(membershipBox_ ? membershipBox_->ValueUnchecked() : "0");
}

Account RegistrationPage::AccountOfRow(std::int32_t code, const std::string& tipo) const {
    return Account{code,
                   dataset_.FieldByName(kind_.nameField).AsString(),
                   dataset_.FieldByName("LOGIN").AsString(),
                   dataset_.FieldByName("EMAIL").AsString(),
                   dataset_.FieldByName("SENHA").AsString(),
                   tipo};
}

bool RegistrationPage::LoginTaken(const std::string& login, std::optional<std::int32_t> ownCode) const {
    // No row reads as an empty login, so an empty login counts as taken.
    return platform::text::TrimEnd(login).empty() || ::LoginTaken(CurrentDM().BD, login, ownCode);
}

bool RegistrationPage::StoreTogether(const std::function<void(database::Transaction&)>& accountWrites) {
    const bool inserting = dataset_.State() == database::DataSetState::Insert;
    std::vector<database::Value> typed;
    for (const database::Field* field : dataset_.Fields()) typed.push_back(field->CurrentValue());

    try {
        UnitOfWork work(CurrentDM());
        // The write-at-once rule applies the row inside the unit of work; a change the database refused
        // stays pending, and the rule has told the visitor.
        dataset_.Post();
        if (dataset_.ChangeCount() == 0) {
            accountWrites(work.Transaction());
            work.Commit();
            return true;
        }
    } catch (const site::LoginTaken& taken) {
        // Another session took the login between the check and the insert.
        site::LogWarning(std::string("cadastro recusado, ") + taken.what());
        ShowMessage(kLoginTaken);
    } catch (const std::exception& error) {
        webform::Session::Current().ReportError(error);
    }
    PutBackTypedRow(typed, inserting);
    return false;
}

void RegistrationPage::PutBackTypedRow(const std::vector<database::Value>& typed, bool inserting) {
    // What the rolled-back unit of work had applied is pending again: drop it, and start the insert or
    // edit over with the typed values. All in memory: the database may be what failed.
    dataset_.CancelUpdates();
    if (inserting)
        dataset_.Append();
    else
        dataset_.Edit();
    const auto& fields = dataset_.Fields();
    for (std::size_t index = 0; index < fields.size() && index < typed.size(); ++index)
        if (!fields[index]->Calculated() && fields[index]->CurrentValue() != typed[index])
            fields[index]->SetValue(typed[index]);
}

void RegistrationPage::QueueWelcomeMail(database::Transaction& transaction, const Account& account) const {
    // Nobody waits for it: it goes out in the background once the registration is stored.
    MailOutbox::Enqueue(transaction,
                        {"TEXTO", "Certificação TAVO-KEM", account.nome, account.email, "", "Cadastro",
                         WelcomeMailBody(account.nome, account.login, account.senha)});
}

void RegistrationPage::IWButton2Click() {
    if (dataset_.Active()) dataset_.Cancel();
    webform::Session::Current().Release(*this);
}
