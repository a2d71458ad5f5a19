/*
 * Drives the password page through a test browser and compares, after each click, the alert, the
 * page title and the SENHA values in USUARIOS and CERT_EMPRESAS. The fixture seeds code 500, a
 * company whose password stands in both tables, and code 501, a staff account with a row in
 * USUARIOS alone. Each test logs in, opens the page from the main menu, posts the three boxes and
 * reads the stored pair back, so a refused, failed or cancelled change shows as an unchanged pair.
 */
#include <gtest/gtest.h>

#include "pages/administration/TfmInfoUsuario.h"
#include "pages/entry/TextRules.h"
#include "tests/support/SiteTestFixture.h"

namespace {

using Texts = std::vector<std::string>;
using Fields = std::map<std::string, std::string>;

const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kPasswordTitle = "Mudança de Senha do Usuário";
const char* const kPasswordButton = "FramMenu1_IWImageFile11";
const char* const kFillAll = "Preencha todos os campos";
const char* const kInvalid = "Senha Inválida";
const char* const kDiffers = "Confirma Senha deve ser igual a Nova Senha";
const char* const kChanged = "Senha alterada com sucesso";
const char* const kTooLong = "O campo \"Nova Senha\" aceita no máximo 10 caracteres.";

class PasswordChangePageTest : public SiteTestFixture {
  protected:
    PasswordChangePageTest() {
        AddCompany({.code = 500, .login = "CLINSOFT", .password = "Velha1", .name = "Clinsoft"}, "Clinsoft");
        AddAccount({.code = 501,
                    .login = "MARINA",
                    .password = "Velha1",
                    .name = "Marina",
                    .groups = {4},
                    .tipo = "U"});
    }

    // The ASSERTs need a void function. A failed one returns from this helper alone, so the
    // calling test still runs its next lines.
    void OpenPasswordPage(const std::string& login, const std::string& password) {
        OpenSite();
        browser->Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        ASSERT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
        browser->Click(kPasswordButton);
        ASSERT_EQ(browser->Title(), kPasswordTitle);
    }

    /// The stored passwords of the account and of the company row.
    std::pair<std::string, std::string> Stored(int code) {
        const auto account = Sql("select SENHA from USUARIOS where CODIGO=?", {std::int64_t{code}}).Rows;
        const auto company = Sql("select SENHA from CERT_EMPRESAS where CODIGO=?", {std::int64_t{code}}).Rows;
        return {account.empty() ? "<none>" : std::get<std::string>(account[0][0]),
                company.empty() ? "<none>" : std::get<std::string>(company[0][0])};
    }
};

TEST_F(PasswordChangePageTest, ChecksInTheirOrderThenBothRowsChange) {
    struct Case {
        std::string name;
        int code;
        std::string login;
        Fields boxes;  // EdtSenha, NovaSenha, ConfirmaSenha
        std::string alert;
        std::pair<std::string, std::string> stored;  // afterwards
    };
    const std::string none = "<none>";
    // The cases share one database and run in this order: the seventh starts from the Nova1 that
    // the sixth stored. The refusals also fix the order of the checks. The second case has a wrong
    // current password and an empty confirmation, and expects the message about empty boxes. The
    // fifth has everything right except the length, 11 characters where 10 are accepted.
    const std::vector<Case> cases = {
        {"all empty", 500, "clinsoft", {}, kFillAll, {"Velha1", "Velha1"}},
        {"confirmation empty, wrong current password not compared",
         500,
         "clinsoft",
         {{"EdtSenha", "errada"}, {"NovaSenha", "Nova1"}},
         kFillAll,
         {"Velha1", "Velha1"}},
        {"current password in another letter case",
         500,
         "clinsoft",
         {{"EdtSenha", "velha1"}, {"NovaSenha", "Nova1"}, {"ConfirmaSenha", "Nova1"}},
         kInvalid,
         {"Velha1", "Velha1"}},
        {"confirmation differs",
         500,
         "clinsoft",
         {{"EdtSenha", "Velha1"}, {"NovaSenha", "Nova1"}, {"ConfirmaSenha", "nova1"}},
         kDiffers,
         {"Velha1", "Velha1"}},
        {"longer than the account holds",
         500,
         "clinsoft",
         {{"EdtSenha", "Velha1"}, {"NovaSenha", "12345678901"}, {"ConfirmaSenha", "12345678901"}},
         kTooLong,
         {"Velha1", "Velha1"}},
        {"a company changes both rows",
         500,
         "clinsoft",
         {{"EdtSenha", "Velha1"}, {"NovaSenha", "Nova1"}, {"ConfirmaSenha", "Nova1"}},
         kChanged,
         {"Nova1", "Nova1"}},
        {"the same password again is written again",
         500,
         "clinsoft",
         {{"EdtSenha", "Nova1"}, {"NovaSenha", "Nova1"}, {"ConfirmaSenha", "Nova1"}},
         kChanged,
         {"Nova1", "Nova1"}},
        {"a staff user changes the account only",
         501,
         "marina",
         {{"EdtSenha", "Velha1"}, {"NovaSenha", "Nova2"}, {"ConfirmaSenha", "Nova2"}},
         kChanged,
         {"Nova2", none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The login uses the password stored at this moment, not a fixed one, because an earlier
        // case may have changed it: Velha1 up to the sixth case, Nova1 in the seventh.
        const std::string current = Stored(c.code).first;
        OpenPasswordPage(c.login, current);
        EXPECT_EQ(browser->ValueOf("EdtUsuario"), text_rules::UpperCaseLogin(c.login));
        browser->Click("IWButton2", c.boxes);
        // The whole list is compared, so a second alert beside the expected one fails too. The
        // password page stays open after a success as well as after a refusal.
        EXPECT_EQ(browser->Alerts(), Texts{c.alert});
        EXPECT_EQ(browser->Title(), kPasswordTitle);
        EXPECT_EQ(Stored(c.code), c.stored);
    }
    // The next login needs the new password.
    OpenSite();
    browser->Click("IWButton4", {{"edtUsuario", "clinsoft"}, {"edtSenha", "Velha1"}});
    EXPECT_NE(browser->Title(), kMenuTitle);
    // Posted on the page the refused login left, without opening the site again.
    browser->Click("IWButton4", {{"edtUsuario", "clinsoft"}, {"edtSenha", "Nova1"}});
    EXPECT_EQ(browser->Title(), kMenuTitle);
}

TEST_F(PasswordChangePageTest, ASecondRowThatCannotBeWrittenLeavesTheFirstUnchanged) {
    // The company row's password cannot change: the account's must not change either.
    Sql("create exception SENHA_BLOQUEADA 'senha bloqueada'");
    // Fires on an update of any CERT_EMPRESAS row, so that write fails while the one to USUARIOS
    // could succeed. If the two were not undone together, the pair read below would be Nova1 and
    // Velha1.
    Sql("create trigger BLOQUEIA_SENHA for CERT_EMPRESAS before update as begin exception SENHA_BLOQUEADA; "
        "end");
    OpenPasswordPage("clinsoft", "Velha1");
    browser->Click("IWButton2", {{"EdtSenha", "Velha1"}, {"NovaSenha", "Nova1"}, {"ConfirmaSenha", "Nova1"}});
    // Must stop the test on an empty list, since the next line reads element 0. That line pins no
    // wording, only that success is not reported.
    ASSERT_EQ(browser->Alerts().size(), 1u);
    EXPECT_NE(browser->Alerts()[0], kChanged);
    EXPECT_EQ(Stored(500), (std::pair<std::string, std::string>{"Velha1", "Velha1"}));
}

TEST_F(PasswordChangePageTest, CancelWritesNothingAndReturnsToTheMainMenu) {
    OpenPasswordPage("clinsoft", "Velha1");
    EXPECT_TRUE(browser->Html().find("data-confirm=\"Confirma a mudança de senha\"") != std::string::npos);
    // The boxes hold values that would pass every check of the change button, so the unchanged
    // rows are owed to the cancel button and not to a refusal.
    browser->Click("IWButton1", {{"EdtSenha", "Velha1"}, {"NovaSenha", "Nova1"}, {"ConfirmaSenha", "Nova1"}});
    EXPECT_TRUE(browser->Alerts().empty());
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(Stored(500), (std::pair<std::string, std::string>{"Velha1", "Velha1"}));
}

}  // namespace
