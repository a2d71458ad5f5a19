#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/Accounts.h"
#include "database/ClientDataSet.h"
#include "database/DataSource.h"
#include "database/Transaction.h"
#include "database/Value.h"
#include "pages/SitePages.h"
#include "pages/entry/FramedPage.h"
#include "pages/registration/ParticipantKind.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"
#include "webform/controls/TextLines.h"
#include "webform/databound/DBCheckBox.h"
#include "webform/databound/DBComboBox.h"
#include "webform/databound/DBEdit.h"

/// The registration page of a participant (company, auditor, consultant): a
/// visitor registers on a new row of the kind's dataset, a logged-in
/// participant edits the own row. The dataset's state when "Confirmar
/// Cadastro" is pressed decides which: insert registers, anything else updates.
///
/// The pages of each kind declare their controls with the helpers below, in
/// tab order; this class holds the checks, the save, the mail and the log-in.
class RegistrationPage : public FramedPage {
  public:
    /// The longest password the site keeps: the account's SENHA column holds 10.
    static constexpr int kPasswordLength = 10;
    /// The 27 states, in the order the list shows them.
    static const std::vector<std::string>& StateCodes();
    /// The welcome mail's twelve lines for a participant.
    static std::vector<std::string> WelcomeMailBody(const std::string& name, const std::string& login,
                                                    const std::string& password);
    /// The menu's own registration button, which opens this kind's page on the participant's own row.
    static MenuButton OwnRowButton(const ParticipantKind& kind);

    /// A page that goes (closed, replaced by another) drops the pending
    /// insert or edit: the next opener starts from a clean dataset.
    ~RegistrationPage() override;

    /// The password typed again; not bound, never sent back filled.
    webform::Edit* ConfirmaSenha = nullptr;

    /// Frame preparation, then both password boxes empty: the browser never
    /// receives the stored password, and the row holds only what was stored
    /// (or nothing, on a new row) until a password is typed again.
    void IWAppFormRender() override;
    /// "Confirmar Cadastro": checks, then the new registration or the update.
    /// Any error is shown with its own text.
    void IWButton1Click();
    /// "Cancelar": drops the pending insert or edit and releases the page.
    void IWButton2Click();

  protected:
    RegistrationPage(const webform::PageClass& pageClass, const ParticipantKind& kind);

    /// The dataset of the kind and the page's data source on it.
    database::ClientDataSet& Dataset() const { return dataset_; }
    database::DataSource& Source() { return source_; }

    /// A bold label (with a red "*" when the kind marks required boxes and
    /// friendlyName is given) and a box bound to field, as the next row.
    /// A friendly name makes the box required in the browser.
    webform::DBEdit* AddFieldBox(const char* control, const char* label, const char* field, int maxLength,
                                 const char* friendlyName = nullptr);
    /// The "UF" row: the 27 states, "UF" as the empty choice, a choice required.
    webform::DBComboBox* AddStateList(const char* control);
    /// The "Senha" row, bound to SENHA, masked, at most kPasswordLength characters.
    webform::DBEdit* AddPasswordBox(const char* control);
    /// The "Confirma Senha" row (ConfirmaSenha).
    webform::Edit* AddPasswordConfirmation();
    /// "Associado à TAVO", storing "1" ticked and "0" not ticked in TAVO.
    webform::DBCheckBox* AddMembershipCheckBox(const char* control);
    /// "Confirmar Cadastro" and "Cancelar" under the rows.
    void AddButtons(webform::Button*& confirm, webform::Button*& cancel);
    /// Red Verdana 8 text at the right of the rows, line breaks kept.
    webform::TextLines* AddInformation(const char* control, std::vector<std::string> lines);
    /// Red Verdana 8 note at the right of the rows, under any information text.
    webform::Label* AddNote(const char* control, const char* text);

  private:
    webform::Label* AddLabel(const char* text, bool marked, webform::Label** star = nullptr);
    std::string NextLabelName();

    void Save();
    void Register(const std::string& login);
    void Update(const std::string& login);
    /// TAVO holds "0" unless the box was ticked, also when nobody touched it.
    void FillMembershipFlag();
    /// The account of that code as the row gives it.
    Account AccountOfRow(std::int32_t code, const std::string& tipo) const;
    /// Whether another account of this system and company holds the login; ownCode excludes one's own.
    bool LoginTaken(const std::string& login, std::optional<std::int32_t> ownCode) const;
    /// Posts the row and runs accountWrites in the same unit of work: all are stored or none. On failure
    /// the unit of work rolls back, one message is shown and the typed row is back in the dataset for
    /// another try, without asking the database (which may be the one that failed); returns false then.
    bool StoreTogether(const std::function<void(database::Transaction&)>& accountWrites);
    void PutBackTypedRow(const std::vector<database::Value>& typed, bool inserting);
    void QueueWelcomeMail(database::Transaction& transaction, const Account& account) const;

    const ParticipantKind& kind_;
    database::ClientDataSet& dataset_;
    database::DataSource source_;
    int labelCount_ = 0;
    bool focusSet_ = false;

    webform::Region* conteudo_;
    webform::Region* formulario_;
    webform::Region* campos_;
    webform::Region* informacoes_;
    webform::DBEdit* passwordBox_ = nullptr;
    webform::Label* passwordStar_ = nullptr;
    webform::Label* confirmationStar_ = nullptr;
    webform::DBCheckBox* membershipBox_ = nullptr;
};
