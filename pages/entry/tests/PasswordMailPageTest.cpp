/*
 * Checks the page that looks up an account by login or e-mail and mails its login and password, up
 * to the message an SMTP peer inside the test receives. A test normally sets its settings and
 * starts the peer, opens the mail page from the login page, submits one or both boxes, and then
 * compares the alert, the page shown and what the peer captured. Success returns to the login page
 * with a waiting message; failure stays on the mail page with an alert. Settings come before the
 * page is opened, since a session takes its mail settings when it starts. The last tests cover the
 * hourly limits on mails and look-ups.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pages/entry/TfmEnvioSenha.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"

namespace {

using namespace std::chrono_literals;

const char* const kLoginTitle = "Login de Acesso ao Sistema";
const char* const kMailPageTitle = "Envio de Login e Senha";
// Stored as the EmailPrincipal setting and expected back as the envelope sender of the mail.
const char* const kSender = "certificacao@tavorium.org.br";

// Joins with line breaks between the lines only, so a body whose last line gained a break would no
// longer compare equal.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

class PasswordMailPageTest : public SiteTestFixture {
  protected:
    PasswordMailPageTest() {
        SetSetting("EmailPrincipal", kSender);
        // MARIA is the account most tests look up, usually typed as "maria". Her stored address is
        // in small letters, which the letter-case example below needs.
        AddAccount({.code = 100,
                    .login = "MARIA",
                    .password = "Segredo1",
                    .name = "Maria da Silva",
                    .email = "maria@empresa.com.br",
                    .groups = {1}});
        AddAccount({.code = 102,
                    .login = "SECRETARIA",
                    .password = "Sec2004",
                    .name = "Secretaria da Certificação",
                    .email = "secretaria@tavorium.org.br",
                    .groups = {4},
                    .tipo = "U"});
    }

    /// A new session on the mail page, opened from the login page.
    void OpenMailPage() {
        OpenSite();
        browser->Click("IWLink4");
        ASSERT_EQ(browser->Title(), kMailPageTitle);
    }
};

TEST_F(PasswordMailPageTest, LookupsAndTheMailTheySend) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    // One row is one request and its whole outcome. An empty alert marks a row that must send
    // mail; recipient, body and pending are read only for those rows.
    struct Case {
        std::string name;
        std::string control;  // a button, or Enter in a box
        std::string login;
        std::string email;
        std::string alert;      // empty: mailed
        std::string recipient;  // of the mail
        std::vector<std::string> body;
        std::string pending;  // shown by the login page
    };
    const auto mariaBody = TfmEnvioSenha::MailBody("Maria da Silva", "MARIA", "Segredo1");
    const std::vector<Case> cases = {
        {"by e-mail", "IWButton5", "", "maria@empresa.com.br", "", "maria@empresa.com.br", mariaBody,
         "E-mail enviado com sucesso !"},
        {"both boxes filled: the e-mail decides", "IWButton7", "SECRETARIA", "maria@empresa.com.br", "",
         "maria@empresa.com.br", mariaBody, "E-mail enviado com sucesso !"},
        {"by login in small letters, to the stored address", "IDVirtual2", "maria", "", "",
         "maria@empresa.com.br", mariaBody, "E-mail enviado com sucesso para maria@empresa.com.br ! "},
        {"a staff account like any other", "IWButton7", "secretaria", "", "", "secretaria@tavorium.org.br",
         TfmEnvioSenha::MailBody("Secretaria da Certificação", "SECRETARIA", "Sec2004"),
         "E-mail enviado com sucesso para secretaria@tavorium.org.br ! "},
        {"e-mail in another letter case",
         "EdtEmail",
         "",
         "Maria@empresa.com.br",
         "E-mail não encontrado",
         "",
         {},
         ""},
        {"e-mail with a trailing blank",
         "IWButton5",
         "",
         "maria@empresa.com.br ",
         "E-mail não encontrado",
         "",
         {},
         ""},
        {"login that no account has", "IWButton7", "joao", "", "Login não encontrado", "", {}, ""},
        {"login with a trailing blank", "IWButton7", "maria ", "", "Login não encontrado", "", {}, ""},
        {"login with a character the database cannot hold",
         "IWButton7",
         "maria–silva",
         "",
         "Login não encontrado",
         "",
         {},
         ""},
        {"e-mail with a character the database cannot hold",
         "IWButton5",
         "",
         "maria@empresa–silva.com.br",
         "E-mail não encontrado",
         "",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the peer between rows, so that the counts below belong to this row alone.
        peer.Clear();
        OpenMailPage();
        // The control's id decides the event: names that begin with "IWButton" are clicked, while
        // a box such as "EdtEmail" is submitted, as Enter would do.
        const std::string kind = c.control.rfind("IWButton", 0) == 0 ? "click" : "submit";
        browser->Click(c.control, {{"IDVirtual2", c.login}, {"EdtEmail", c.email}}, kind);
        if (!c.alert.empty()) {
            EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alert});
            EXPECT_EQ(browser->Title(), kMailPageTitle);
            // The box keeps the text exactly as typed, trailing blank included, so the user can
            // correct it.
            EXPECT_EQ(browser->ValueOf("EdtEmail"), c.email);
            // No connection at all is a stronger check than no message: the look-up has to fail
            // before the mail server is contacted.
            EXPECT_EQ(peer.ConnectionCount(), 0u) << "nothing is sent";
            continue;
        }
        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        EXPECT_EQ(browser->Title(), kLoginTitle);
        EXPECT_EQ(browser->TextOf("Mensagem"), c.pending);
        // The peer receives on its own time, so the test waits up to five seconds for the message
        // before it reads the list.
        ASSERT_TRUE(peer.WaitForMessages(1, 5s));
        const auto messages = peer.Messages();
        // Fatal, because front() on an empty list is undefined; it also catches a second copy of
        // the mail.
        ASSERT_EQ(messages.size(), 1u);
        const test_support::CapturedMessage& mail = messages.front();
        // The recipient is the account's stored address, and exactly one. In the row with both
        // boxes filled it is Maria's, though the login box names SECRETARIA.
        EXPECT_EQ(mail.envelopeTo, std::vector<std::string>{c.recipient});
        EXPECT_EQ(mail.envelopeFrom, kSender);
        ASSERT_EQ(mail.from.size(), 1u);
        EXPECT_EQ(mail.from[0].displayName, "Sistema");
        EXPECT_EQ(mail.subject, "Envio de Login");
        EXPECT_EQ(mail.contentType, "text/plain");
        EXPECT_TRUE(mail.cc.empty());
        EXPECT_EQ(mail.body, Joined(c.body));
    }
}

TEST_F(PasswordMailPageTest, MailBodyHasItsTenLines) {
    // The whole text is spelled out here because the look-up test builds its expected body with
    // MailBody itself and would follow a changed wording. The four empty lines and the blank at
    // the end of the last line count.
    const std::vector<std::string> expected = {
        "Prezado(a) Maria",
        "",
        "Para acesso o sistema de Administração de Sites utilize :",
        "",
        "Login : MARIA",
        "Senha : s3",
        "",
        "Atenciosamente,",
        "",
        "Sistema Portiva ",
    };
    EXPECT_EQ(TfmEnvioSenha::MailBody("Maria", "MARIA", "s3"), expected);
}

TEST_F(PasswordMailPageTest, BothBoxesEmptyDoNothing) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    OpenMailPage();
    browser->Click("IWButton5", {{"IDVirtual2", ""}, {"EdtEmail", ""}});
    EXPECT_TRUE(browser->Alerts().empty());
    EXPECT_EQ(browser->Title(), kMailPageTitle);
    // With nothing to look for, the click gives no alert and makes no connection.
    EXPECT_EQ(peer.ConnectionCount(), 0u);
}

TEST_F(PasswordMailPageTest, UnreachableMailServerKeepsThePageAsItWas) {
    // Must come before OpenMailPage: a session already open would keep the earlier server.
    SetSetting("smtp", UnreachableAddress());
    OpenMailPage();
    browser->Click("IWButton7", {{"IDVirtual2", "maria"}, {"EdtEmail", ""}});
    EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"Erro ao enviar e-mail"});
    EXPECT_EQ(browser->Title(), kMailPageTitle);
    EXPECT_EQ(browser->ValueOf("IDVirtual2"), "maria");
    // The success text may be stored only after the mail has gone; left here after a failure, it
    // would appear on the login page later.
    InSession([](webform::Session&) { EXPECT_TRUE(TUserSession::Current().MensagemPendente.empty()); });
}

TEST_F(PasswordMailPageTest, TheMailSecuritySettingsReachTheSitesMail) {
    struct Case {
        const char* name;
        std::string security;
        bool sent;
    };
    // The peer speaks plain SMTP and offers no STARTTLS.
    const std::vector<Case> cases = {{"automatic", "auto", true},
                                     {"STARTTLS required", "starttls", false},
                                     {"a value that names no way", "talvez", false}};
    test_support::SmtpPeer& peer = StartSmtpPeer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.Clear();
        // A session takes the mail settings when it starts.
        SetSetting("SegurancaEmail", c.security);
        OpenMailPage();
        browser->Click("IWButton7", {{"IDVirtual2", "maria"}, {"EdtEmail", ""}});
        if (c.sent) {
            EXPECT_EQ(browser->Title(), kLoginTitle) << ::testing::PrintToString(browser->Alerts());
            EXPECT_TRUE(peer.WaitForMessages(1, 5s));
        } else {
            EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"Erro ao enviar e-mail"});
            // Messages are checked, not connections, because a client learns that STARTTLS is
            // missing only after it has connected.
            EXPECT_TRUE(peer.Messages().empty());
        }
    }
}

TEST_F(PasswordMailPageTest, SuccessTextStaysOnTheLoginPageAfterAFailedLogin) {
    StartSmtpPeer();
    OpenMailPage();
    browser->Click("IWButton5", {{"EdtEmail", "maria@empresa.com.br"}});
    ASSERT_EQ(browser->TextOf("Mensagem"), "E-mail enviado com sucesso !");
    // The failed login draws the same page again. The success text must outlive that, while the
    // alert reports the wrong password.
    browser->Click("IWButton4", {{"edtUsuario", "maria"}, {"edtSenha", "errada"}});
    EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"Senha Inválida"});
    EXPECT_EQ(browser->TextOf("Mensagem"), "E-mail enviado com sucesso !");
    EXPECT_EQ(PageClassNames(), std::vector<std::string>{"TFmPrincipal"});
}

TEST_F(PasswordMailPageTest, CancelReturnsToTheLoginPage) {
    // Both ids cancel, and the typed login is dropped without a look-up or a message on the login
    // page.
    for (const std::string button : {"IWButton8", "IWButton6"}) {
        SCOPED_TRACE(button);
        OpenMailPage();
        EXPECT_NE(browser->Html().find("\"focus\":\"IDVirtual2\""), std::string::npos)
            << "the login box has the focus";
        browser->Click(button, {{"IDVirtual2", "maria"}});
        EXPECT_EQ(browser->Title(), kLoginTitle);
        EXPECT_FALSE(browser->Shows("Mensagem"));
        EXPECT_EQ(PageClassNames(), std::vector<std::string>{"TFmPrincipal"});
    }
}

TEST_F(PasswordMailPageTest, MailsPerAccountAndPerAddressAreLimitedEachHour) {
    // One browser asks for them all: its own limit on look-ups is not what is looked at here.
    SetSetting("ConsultasPorHoraPorNavegador", "100");
    // The default limits apply here: three mails an hour for one account and ten for one address.
    test_support::SmtpPeer& peer = StartSmtpPeer();
    for (int code = 200; code < 210; ++code)
        AddAccount({.code = code,
                    .login = "CONTA" + std::to_string(code),
                    .password = "p",
                    .name = "Conta",
                    .email = "conta" + std::to_string(code) + "@empresa.com.br"});
    // Three mails of one account, by login or by e-mail; the fourth is refused and nothing is sent.
    const std::vector<std::pair<std::string, std::string>> asks = {
        {"maria", ""}, {"", "maria@empresa.com.br"}, {"MARIA", ""}, {"", "maria@empresa.com.br"}};
    // The count belongs to the account, not to the typed text: "maria", her e-mail and "MARIA" use
    // up the three, so the fourth ask is refused whichever box it uses.
    for (std::size_t ask = 0; ask < asks.size(); ++ask) {
        SCOPED_TRACE(ask);
        OpenMailPage();
        browser->Click("IWButton7", {{"IDVirtual2", asks[ask].first}, {"EdtEmail", asks[ask].second}});
        if (ask < 3) {
            EXPECT_EQ(browser->Title(), kLoginTitle) << ::testing::PrintToString(browser->Alerts());
            continue;
        }
        EXPECT_EQ(browser->Alerts(),
                  std::vector<std::string>{"Limite de envio de e-mails atingido. Tente novamente dentro de uma hora."});
        EXPECT_EQ(browser->Title(), kMailPageTitle);
    }
    // Waits for the first three, so that the later totals start from a known number.
    ASSERT_TRUE(peer.WaitForMessages(3, 5s));
    // Ten mails in all from one address: seven more to other accounts go, the next does not.
    for (int code = 200; code < 208; ++code) {
        // Three mails are already counted, and codes 200 to 206 bring the address to ten. Code 207
        // is refused although its own account has had none. The refused fourth ask did not count,
        // or 206 would have been the eleventh.
        SCOPED_TRACE(code);
        OpenMailPage();
        browser->Click("IWButton7", {{"IDVirtual2", "conta" + std::to_string(code)}});
        if (code < 207)
            EXPECT_EQ(browser->Title(), kLoginTitle) << ::testing::PrintToString(browser->Alerts());
        else
            EXPECT_EQ(browser->Title(), kMailPageTitle);
    }
    ASSERT_TRUE(peer.WaitForMessages(10, 5s));
    // From another address an account with mails left is mailed.
    OpenMailPage();
    // Changes the address of the open session before the click, so the limit is looked up under
    // the new one. conta208 is an account no earlier ask used.
    InSession([](webform::Session& session) { session.SetStartAddress("192.0.2.9"); });
    browser->Click("IWButton7", {{"IDVirtual2", "conta208"}});
    EXPECT_EQ(browser->Title(), kLoginTitle) << ::testing::PrintToString(browser->Alerts());
    EXPECT_TRUE(peer.WaitForMessages(11, 5s));
    // Three, seven and one make eleven; a mail sent for either refused ask would make it more.
    EXPECT_EQ(peer.Messages().size(), 11u);
}

TEST_F(PasswordMailPageTest, TheHourlyMailLimitsAreSettings) {
    SetSetting("EmailsPorHoraPorConta", "1");
    SetSetting("EmailsPorHoraPorEndereco", "2");
    test_support::SmtpPeer& peer = StartSmtpPeer();
    AddAccount(
        {.code = 200, .login = "JOSE", .password = "p", .name = "José", .email = "jose@empresa.com.br"});
    AddAccount({.code = 201, .login = "ANA", .password = "p", .name = "Ana", .email = "ana@empresa.com.br"});
    const std::string limit = "Limite de envio de e-mails atingido. Tente novamente dentro de uma hora.";
    // Limits are one per account and two per address. Maria's second ask breaks the first limit
    // and does not use up the address, so Jose's still goes as the second mail. Ana has had none,
    // but the address is now full.
    const std::vector<std::pair<std::string, std::string>> asks = {
        {"maria", ""}, {"maria", limit}, {"jose", ""}, {"ana", limit}};
    for (const auto& [login, alert] : asks) {
        SCOPED_TRACE(login);
        OpenMailPage();
        browser->Click("IWButton7", {{"IDVirtual2", login}});
        EXPECT_EQ(browser->Alerts(),
                  alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{alert});
    }
    EXPECT_TRUE(peer.WaitForMessages(2, 5s));
    EXPECT_EQ(peer.Messages().size(), 2u);
}

TEST_F(PasswordMailPageTest, LookUpsArePerAddressAndPerBrowserEachHourFoundOrNot) {
    SetSetting("ConsultasPorHoraPorEndereco", "5");
    SetSetting("ConsultasPorHoraPorNavegador", "3");
    const std::string limit = "Limite de consultas atingido. Tente novamente dentro de uma hora.";
    // Opens the site anew each time, so the limits have to hold across sessions and not just
    // within one.
    const auto lookUp = [&](webform::testing::TestBrowser& someone, const std::string& login) {
        someone.Open();
        someone.Click("IWLink4");
        someone.Click("IWButton7", {{"IDVirtual2", login}});
        return someone.Alerts();
    };
    // One browser: three look-ups, whatever they find (an unknown login, a known one whose mail fails).
    SetSetting("smtp", UnreachableAddress());
    // Three look-ups fill this browser's limit: two unknown logins and one known login whose mail
    // cannot be sent. The failed sending still counts as a look-up.
    EXPECT_EQ(lookUp(*browser, "ninguem"), std::vector<std::string>{"Login não encontrado"});
    EXPECT_EQ(lookUp(*browser, "maria"), std::vector<std::string>{"Erro ao enviar e-mail"});
    EXPECT_EQ(lookUp(*browser, "outro"), std::vector<std::string>{"Login não encontrado"});
    EXPECT_EQ(lookUp(*browser, "maria"), std::vector<std::string>{limit}) << "the browser's limit";
    // Other browsers of the address have the rest of the address's five.
    webform::testing::TestBrowser second(*application, "/site");
    // The address has used three of its five. The first browser's refused fourth did not count, or
    // the second look-up here would already be the sixth.
    EXPECT_EQ(lookUp(second, "ninguem"), std::vector<std::string>{"Login não encontrado"});
    EXPECT_EQ(lookUp(second, "ninguem"), std::vector<std::string>{"Login não encontrado"});
    webform::testing::TestBrowser third(*application, "/site");
    // This browser has looked up nothing yet, so the refusal can come only from the address.
    EXPECT_EQ(lookUp(third, "ninguem"), std::vector<std::string>{limit}) << "the address's limit";
    // Another address is not held up by them; a click with both boxes empty looks nothing up.
    third.SetRemoteAddress("192.0.2.9");
    third.Open();
    third.Click("IWLink4");
    // Five clicks would pass the browser's limit of three if empty boxes counted. The look-up
    // after them still gets a normal answer.
    for (int click = 0; click < 5; ++click) third.Click("IWButton7", {{"IDVirtual2", ""}, {"EdtEmail", ""}});
    EXPECT_TRUE(third.Alerts().empty());
    EXPECT_EQ(lookUp(third, "ninguem"), std::vector<std::string>{"Login não encontrado"});
}

TEST_F(PasswordMailPageTest, TextsNoAccountCanHoldAreNotFoundAndNeverReachTheDatabase) {
    test_support::SmtpPeer& peer = StartSmtpPeer();
    // One text too long for each box: a login of 5000 characters and an e-mail of 106, that is 101
    // letters and "@x.br". Both get the ordinary not-found answer, with no separate message about
    // length.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"login", std::string(5000, 'a')}, {"e-mail", std::string(101, 'm') + "@x.br"}};
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(mode);
        OpenMailPage();
        // The mode chooses the box as well as the expected alert, and the other box is left out of
        // the submitted values.
        browser->Click("IWButton7", {{mode == "login" ? "IDVirtual2" : "EdtEmail", text}});
        EXPECT_EQ(browser->Alerts(),
                  std::vector<std::string>{mode == "login" ? "Login não encontrado" : "E-mail não encontrado"});
    }
    EXPECT_EQ(peer.ConnectionCount(), 0u);
}

}  // namespace
