/*
 * Drives the site through a test browser to check the menu frame: which buttons a user sees, which
 * page a button opens, what is refused and how failures are told. The fixture seeds groups,
 * accounts and participant rows, a test logs in through the real login page, then clicks buttons
 * by HTML id and reads back titles, alerts and the stack of page classes. InSession works on the
 * live session directly, for what a click cannot do, and a Reload afterwards makes the browser
 * show the outcome. Data that decides permissions has to be in the database before LogIn.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <stdexcept>

#include "common/testing/CapturedLog.h"
#include "data/TDM.h"
#include "pages/SitePages.h"
#include "pages/administration/TFmUsuarios.h"
#include "pages/entry/FramedPage.h"
#include "pages/entry/TFmMenu.h"
#include "pages/entry/TFmPrincipal.h"
#include "pages/entry/TextRules.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"

namespace {

const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kAboutTitle = "Sobre o Site da Certificação TAVO-KEM";
const char* const kUsersTitle = "Usuários do Sistema";
const char* const kGroupsTitle = "Grupos e Permissões do Sistema";

// The frame's buttons by their HTML ids.
const char* const kRegistration = "FramMenu1_IWImageFile6";
const char* const kProducts = "FramMenu1_IWImageFile5";
const char* const kDeclaration = "FramMenu1_IWImageFile3";
const char* const kUsers = "FramMenu1_IWImageFile14";
const char* const kGroups = "FramMenu1_IWImageFile15";
const char* const kPassword = "FramMenu1_IWImageFile11";
const char* const kAbout = "FramMenu1_IWImageFile10";
const char* const kExit = "FramMenu1_IWImageFile8";
const char* const kHelp = "FramMenu1_IWImageFile2";
const char* const kClose = "FramMenu1_IWImageFile1";

// Puts a line break between lines but none before the first or after the last: {"a", "b"} gives
// "a\nb", and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

class MenuFrameTest : public SiteTestFixture {
  protected:
    // GoogleTest builds a new fixture object for each test, so these rows are added again before
    // every test body and changes made by one test are not meant for the next.
    MenuFrameTest() {
        // Group 5: staff who may only see products.
        Sql("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 5, 'Consulta')");
        // Permission 11 is the only one group 5 gets. CONSULTA therefore sees the products button
        // and none of the other tagged ones, which makes it the account for the refusal tests.
        Sql("insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, 5, 11, 1)");
        AddAccount({.code = 200, .login = "EMPRESA", .password = "e1", .name = "Empresa", .groups = {1}});
        AddAccount({.code = 201, .login = "AUDITOR", .password = "a1", .name = "Auditor", .groups = {2}});
        AddAccount({.code = 202, .login = "CONSULTOR", .password = "c1", .name = "Consultor", .groups = {3}});
        AddAccount({.code = 203,
                    .login = "CONSULTA",
                    .password = "s1",
                    .name = "Consulta",
                    .groups = {5},
                    .tipo = "U"});
        // The participant rows repeat the codes of their accounts: 200, 201 and 202. The
        // registration test relies on this, as it expects the row whose CODIGO equals the
        // session's CodigoUsuario. CONSULTA, code 203, has no such row.
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (200, 'Empresa Ltda', "
            "'EMPRESA', 'e1')");
        Sql("insert into CERT_AUDITORES (CODIGO, NOME, LOGIN, SENHA) values (201, 'Ana Auditora', 'AUDITOR', "
            "'a1')");
        Sql("insert into CERT_CONSULTORES (CODIGO, NOME, LOGIN, SENHA) values (202, 'Caio Consultor', "
            "'CONSULTOR', "
            "'c1')");
    }

    /// The frame of the page the browser shows.
    TFramMenu& Frame(webform::Session& session) {
        // Casting to a reference throws std::bad_cast when the active page has no frame, so a test
        // fails there instead of following a null pointer. The frame belongs to the page on top:
        // fetch it again after anything that may change that page.
        return *dynamic_cast<FramedPage&>(*session.ActivePage()).FramMenu1;
    }

    /// A new session logged in; the browser shows the main menu.
    void LogIn(const std::string& login, const std::string& password) {
        OpenSite();
        browser->Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        // ASSERT_EQ returns from the function it stands in, which is why this helper is void. The
        // alerts are printed because a refused login explains itself there.
        ASSERT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
    }
};

TEST_F(MenuFrameTest, MainMenuShowsTheWelcomeTextOfTheParticipantsKind) {
    struct Case {
        std::string login;
        std::string password;
        std::vector<std::string> lines;  // empty: no text at all
    };
    // Logins are typed in small letters while the accounts hold capitals, so the cases also depend
    // on login ignoring letter case. ADMIN is no participant and expects no text.
    const std::vector<Case> cases = {
        {"empresa", "e1", TFmMenu::CompanyText()},
        {"auditor", "a1", TFmMenu::AuditorText()},
        {"consultor", "c1", TFmMenu::ConsultantText()},
        {"admin", "admin123", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        LogIn(c.login, c.password);
        // An empty text and a missing control are different results: without lines the control
        // itself must be absent from the page.
        if (c.lines.empty()) {
            EXPECT_FALSE(browser->Shows("Mensagem"));
        } else {
            EXPECT_EQ(browser->TextOf("Mensagem"), Joined(c.lines));
        }
        // The second message control stays hidden for all four accounts, the company included.
        EXPECT_FALSE(browser->Shows("MensagemEmpresas"));
        // The main menu's frame is short and has no title bar.
        EXPECT_TRUE(std::regex_search(browser->Html(), std::regex("id=\"FramMenu1\"[^>]*height:66px")));
        for (const std::string id : {"FramMenu1_titulopagina", kHelp, kClose})
            EXPECT_FALSE(browser->Shows(id)) << id;
        // The frame shows the login in capitals however it was typed: "empresa" appears as
        // "Usuário : EMPRESA".
        EXPECT_EQ(browser->TextOf("FramMenu1_RUsuario"), "Usuário : " + text_rules::UpperCaseLogin(c.login));
    }
}

TEST_F(MenuFrameTest, TaggedButtonsShowOnlyWithTheirPermission) {
    struct Case {
        std::string login;
        std::string password;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // The accounts differ by group, so together they show and hide each tagged button at least
    // once. ADMIN is not a superset of the others: it lacks the registration and declaration
    // buttons that a company has.
    const std::vector<Case> cases = {
        {"empresa", "e1", {kRegistration, kProducts, kDeclaration}, {kUsers, kGroups}},
        {"auditor", "a1", {kRegistration}, {kProducts, kDeclaration, kUsers, kGroups}},
        {"admin", "admin123", {kProducts, kUsers, kGroups}, {kRegistration, kDeclaration}},
        {"consulta", "s1", {kProducts}, {kRegistration, kDeclaration, kUsers, kGroups}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        LogIn(c.login, c.password);
        for (const std::string& id : c.shown) EXPECT_TRUE(browser->Shows(id)) << id;
        for (const std::string& id : c.hidden) EXPECT_FALSE(browser->Shows(id)) << id;
        // These three carry no permission and must show for every account in the table.
        for (const std::string id : {kPassword, kAbout, kExit}) EXPECT_TRUE(browser->Shows(id)) << id;
    }
}

TEST_F(MenuFrameTest, APageIsRefusedOnTheServerToAUserWithoutItsPermission) {
    LogIn("consulta", "s1");
    // The rest of the test means something only if the button is hidden; were it shown, the click
    // below would be an ordinary permitted one.
    ASSERT_FALSE(browser->Shows(kUsers));
    // A post naming the hidden button reaches nothing.
    browser->Click(kUsers);
    EXPECT_EQ(browser->Title(), kMenuTitle);
    // Whatever else asks for them, the users and groups pages do not open for this user.
    InSession([&](webform::Session& session) {
        Frame(session).Usurios1Click();
        Frame(session).Grupos1Click();
        // The refusal is tried at three depths: a posted click, the frame's own handlers, and page
        // creation itself. The handlers above must swallow the refusal, while CreatePage throws it
        // to its caller.
        EXPECT_THROW(session.CreatePage(TFmUsuarios::Class()), webform::AccessDenied);
    });
    // The direct calls ran outside a browser request, so the stack is checked first and the reload
    // then shows that the browser still gets the menu.
    EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu"}));
    browser->Reload();
    EXPECT_EQ(browser->Title(), kMenuTitle);
    // What the user holds still opens.
    browser->Click(kProducts);
    EXPECT_EQ(browser->Title(), "Cadastro de Empresas e Produtos");
}

// Walks the declared page list, so a page added to SitePages is covered without a change here. Its
// class needs a title that matches what the page shows and a permission number, or 0 for none.
TEST_F(MenuFrameTest, EveryDeclaredPageOpensWithItsTitleOnlyForWhoHoldsItsPermission) {
    LogIn("admin", "admin123");
    for (const webform::PageClass* pageClass : SitePages()) {
        // Page classes are compared by address, since each Class() stands for one shared object.
        if (pageClass == &TFmPrincipal::Class()) continue;  // the page beneath every session
        SCOPED_TRACE(pageClass->className);
        InSession([&](webform::Session& session) {
            std::vector<std::string>& permissoes = TUserSession::Current().Permissoes;
            // The session's list is emptied so that ADMIN's own permissions cannot open the page.
            // Each page is first tried with nothing, then with exactly its own permission, which
            // proves that this one number is both needed and enough.
            permissoes.clear();
            // With permission 0 there is nothing to refuse, and the creation below must succeed on
            // the empty list.
            if (pageClass->permission != 0) {
                EXPECT_THROW(session.CreatePage(*pageClass), webform::AccessDenied);
                permissoes = {std::to_string(pageClass->permission)};
            }
            session.Show(session.CreatePage(*pageClass));
        });
        browser->Reload();
        EXPECT_EQ(browser->Title(), pageClass->title);
        // Not every page shows the frame's title bar; the main menu, for one, hides it. The label
        // is compared only where it is visible.
        if (browser->Shows("FramMenu1_titulopagina")) {
            EXPECT_EQ(browser->TextOf("FramMenu1_titulopagina"), pageClass->title);
        }
        // Takes the page off again so that the next class starts from the same stack and the pages
        // do not pile up.
        InSession([](webform::Session& session) { session.Release(*session.ActivePage()); });
    }
}

TEST_F(MenuFrameTest, AbrePaginaKeepsOnePageOfEachClassAboveTheMainMenu) {
    struct Case {
        std::string name;
        std::vector<std::string> clicks;
        std::vector<std::string> pages;
        std::string title;
    };
    // Expected stacks run from bottom to top. For users, groups, close: the users page goes above
    // the menu, the groups page replaces it, and closing leaves TFmPrincipal and TFmMenu.
    const std::vector<Case> cases = {
        {"from the main menu the page goes on top of it",
         {kUsers},
         {"TFmPrincipal", "TFmMenu", "TFmUsuarios"},
         kUsersTitle},
        {"from another page that page is released",
         {kUsers, kGroups},
         {"TFmPrincipal", "TFmMenu", "TFmGrupoPermissoes"},
         kGroupsTitle},
        {"closing then returns to the main menu",
         {kUsers, kGroups, kClose},
         {"TFmPrincipal", "TFmMenu"},
         kMenuTitle},
        {"the page already shown stays",
         {kUsers, kUsers},
         {"TFmPrincipal", "TFmMenu", "TFmUsuarios"},
         kUsersTitle},
        {"about on about shows the same page",
         {kAbout, kAbout},
         {"TFmPrincipal", "TFmMenu", "TfmAboutBox"},
         kAboutTitle},
        {"the password page opens for every user",
         {kPassword},
         {"TFmPrincipal", "TFmMenu", "TfmInfoUsuario"},
         "Mudança de Senha do Usuário"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogIn("admin", "admin123");
        for (const std::string& click : c.clicks) {
            browser->Click(click);
            // Checked after every click, because a later click could replace the alerts of an
            // earlier one.
            EXPECT_TRUE(browser->Alerts().empty()) << click;
        }
        EXPECT_EQ(PageClassNames(), c.pages);
        EXPECT_EQ(browser->Title(), c.title);
    }
}

// A second click on the button of the page already shown must run OnCreate again on the same
// object, not build a new page.
TEST_F(MenuFrameTest, AbrePaginaRunsTheCreationHandlerOfThePageItShowsAgain) {
    LogIn("admin", "admin123");
    browser->Click(kUsers);
    int creations = 0;
    const webform::Page* users = InSession([&](webform::Session& session) {
        // The handler is attached after the page was made, so its first creation is not counted
        // and the second click alone brings the count to 1. It holds creations by reference, which
        // is fine while the test body runs.
        session.ActivePage()->OnCreate = [&](webform::Page&) { ++creations; };
        return session.ActivePage();
    });
    browser->Click(kUsers);
    EXPECT_EQ(creations, 1);
    // The same pointer as before the click shows that the page was kept; equal class names would
    // not tell it from a replacement.
    EXPECT_EQ(InSession([](webform::Session& session) { return session.ActivePage(); }), users);
}

TEST_F(MenuFrameTest, AbrePaginaReportsAFailureAndShowsThePageThenOnTop) {
    // Permission 0 lets this class past the permission check, so the failure comes from its
    // factory. That separates it from a refusal, which is silent.
    const webform::PageClass broken{
        "TfmDefeito", "Página com defeito", 0,
        []() -> std::unique_ptr<webform::Page> { throw std::runtime_error("página com defeito"); }};
    LogIn("admin", "admin123");
    browser->Click(kUsers);
    ASSERT_EQ(browser->Title(), kUsersTitle);
    // The users page goes first; the page that cannot be made leaves the menu on top, and says why.
    InSession([&](webform::Session& session) { Frame(session).AbrePagina(broken); });
    browser->Reload();
    // The text of the exception reaches the user as the alert, waiting in the session until the
    // next response.
    EXPECT_EQ(browser->Alerts(), std::vector<std::string>{"página com defeito"});
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu"}));
}

TEST_F(MenuFrameTest, AListThatCannotReachTheDatabaseSaysSoInTheSitesWordsAndTheMenuStays) {
    LogIn("admin", "admin123");
    // The session lets its attachment go, and the database is no longer where the settings say.
    InSession([](webform::Session& session) { session.Rest(); });
    // Set after the session has let its attachment go; an attachment still open would have no
    // reason to look at the setting.
    SetSetting("BD", "127.0.0.9/1:/tmp/nada.fdb");
    // The capture must exist before the click, as the failure is logged during that request.
    platform::log::testing::CapturedLog log;
    browser->Click(kProducts);
    EXPECT_EQ(browser->Alerts(),
              std::vector<std::string>{
                  "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes."});
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_TRUE(log.Contains("127.0.0.9")) << "the server's own words go to the log:\n" << log.Text();
    // The address belongs in the log alone. The user gets the fixed Portuguese sentence, and the
    // page must not carry the server's text anywhere in its markup.
    EXPECT_EQ(browser->Html().find("127.0.0.9"), std::string::npos);
    // With the database back, the same button opens the list.
    SetSetting("BD", database.Location());
    // The same session recovers without a new login, which shows that the failed attempt left
    // nothing behind that blocks the next one.
    browser->Click(kProducts);
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(browser->Title(), "Cadastro de Empresas e Produtos");
}

TEST_F(MenuFrameTest, APageThePermissionsRefuseIsRefusedSilently) {
    LogIn("consulta", "s1");
    ASSERT_FALSE(browser->Shows(kUsers));
    // Goes straight to AbrePagina, past the hidden button. Unlike the broken page above, which
    // raises an alert, a refused one leaves the menu with no message.
    InSession([&](webform::Session& session) { Frame(session).AbrePagina(TFmUsuarios::Class()); });
    browser->Reload();
    EXPECT_TRUE(browser->Alerts().empty());
    EXPECT_EQ(browser->Title(), kMenuTitle);
}

TEST_F(MenuFrameTest, FramedPageShowsTheUserAndItsTitleWithHelpAndClose) {
    LogIn("admin", "admin123");
    browser->Click(kAbout);
    EXPECT_EQ(browser->TextOf("FramMenu1_RUsuario"), "Usuário : ADMIN");
    EXPECT_EQ(browser->TextOf("FramMenu1_titulopagina"), kAboutTitle);
    EXPECT_EQ(browser->TextOf("FramMenu1_IWLabel2"), "Versão 1.00a");
    // Two version texts appear on this page: the frame's label says 1.00a and the page's own
    // content says 1.00b. They are separate strings, so changing one does not change the other.
    const std::string& html = browser->Html();
    EXPECT_NE(html.find("Site Certificação TAVO-KEM"), std::string::npos);
    EXPECT_NE(html.find("Versão 1.00b"), std::string::npos);
    EXPECT_TRUE(browser->Shows(kHelp));
    EXPECT_TRUE(browser->Shows(kClose));

    browser->Click(kHelp);
    EXPECT_EQ(browser->MessageWindow(), "Help da Página");
    EXPECT_TRUE(browser->Alerts().empty()) << "help goes to the message window, not to an alert";
    EXPECT_EQ(browser->Title(), kAboutTitle);

    browser->Click(kClose);
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu"}));
}

TEST_F(MenuFrameTest, RegistrationButtonOpensTheParticipantsOwnRowForEditing) {
    struct Case {
        std::string login;
        std::string password;
        // A pointer to a member of TDM, so the table can name a dataset before a session exists.
        // It is applied to the session's own data module inside InSession.
        database::ClientDataSet TDM::*dataset;
        std::string title;
        std::string nameField;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"empresa", "e1", &TDM::SDSEmpresas, "Cadastro de Empresas/Instituições", "RAZAO_SOCIAL",
         "Empresa Ltda"},
        {"auditor", "a1", &TDM::SDSAuditores, "Cadastro de Auditor", "NOME", "Ana Auditora"},
        {"consultor", "c1", &TDM::SDSConsultores, "Cadastro de Consultor", "NOME", "Caio Consultor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        LogIn(c.login, c.password);
        browser->Click(kRegistration);
        EXPECT_TRUE(browser->Alerts().empty());
        EXPECT_EQ(browser->Title(), c.title);
        InSession([&](webform::Session&) {
            database::ClientDataSet& dataset = CurrentDM().*c.dataset;
            // Edit state means the form is already changing an existing row; a new registration
            // would be in insert state.
            EXPECT_EQ(dataset.State(), database::DataSetState::Edit);
            // Ties the open row to the logged-in account: for "empresa" both sides are 200.
            EXPECT_EQ(dataset.FieldByName("CODIGO").AsInteger(), TUserSession::Current().CodigoUsuario);
            EXPECT_EQ(dataset.FieldByName(c.nameField).AsString(), c.name);
        });
    }
}

TEST_F(MenuFrameTest, StaffRegistrationButtonDoesNothingAndProductsOpenTheCompaniesList) {
    // ADMIN has no permission 10; a staff group that grants it shows the button.
    Sql("insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, 5, 10, 1)");
    // Logs in after the grant, so the new session finds permission 10 and the button shows.
    LogIn("consulta", "s1");
    ASSERT_TRUE(browser->Shows(kRegistration));
    // Permission alone is not enough here: account 203 has no company, auditor or consultant row
    // to edit, so the click leaves the stack as it was.
    browser->Click(kRegistration);
    EXPECT_TRUE(browser->Alerts().empty());
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu"}));

    browser->Click(kProducts);
    EXPECT_EQ(browser->Title(), "Cadastro de Empresas e Produtos");
    EXPECT_EQ(PageClassNames().back(), "TfmListaEmpProdutos");
}

// The same button leads a company to its own products, while staff get the list of companies
// first. The declaration button then replaces the products page instead of stacking on it.
TEST_F(MenuFrameTest, ParticipantsProductsButtonOpensTheirProducts) {
    LogIn("empresa", "e1");
    browser->Click(kProducts);
    EXPECT_EQ(browser->Title(), "Cadastro de Produtos");
    EXPECT_EQ(PageClassNames().back(), "TfmCadProdutos");
    browser->Click(kDeclaration);
    EXPECT_EQ(browser->Title(), "Declaração de Conformidade");
    EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu", "TfmDeclaracao"}));
}

TEST_F(MenuFrameTest, ExitAsksFirstThenEndsTheSessionAndGoesToTheSocietysSite) {
    SetSetting("SiteSociedade", "https://sociedade.example/");
    LogIn("admin", "admin123");
    browser->Click(kAbout);
    // The question is checked as markup on the button. Since [^>]* cannot leave the tag, the
    // attribute must belong to the exit button itself, and the question mark is escaped to be
    // taken literally.
    EXPECT_TRUE(std::regex_search(
        browser->Html(),
        std::regex("id=\"" + std::string(kExit) +
                   "\"[^>]*data-confirm=\"Deseja encerrar a sessão e retornar ao site \\?\"")));
    // The id is kept before the click, because it is needed to look up the session after it has
    // ended.
    const std::string session = browser->SessionId();
    browser->Click(kExit);
    EXPECT_EQ(browser->Redirect(), "https://sociedade.example/");
    EXPECT_EQ(application->Sessions().Find(session), nullptr);
    // A later request with the ended session gets 404 and does not quietly start a new one.
    EXPECT_EQ(browser->Reload().status, 404);
}

}  // namespace
