/*
 * Drives the login page through test browsers against the running application and checks what the
 * visitor sees and what the session and database then hold. Two accounts are added before each
 * test, and the session is read back as one plain value. The first tests cover signing in, the
 * pending message and the pages and links reached from here; the later ones cover the limits on
 * guessing and on open sessions, and the log and error texts. The limit tests depend on real
 * elapsed time and on the address a browser claims, so the order of attempts within them matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>
#include <tuple>

#include "common/testing/CapturedLog.h"
#include "data/TDM.h"
#include "pages/entry/SiteColors.h"
#include "services/AbuseLimits.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"

namespace {

const char* const kLoginTitle = "Login de Acesso ao Sistema";
const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";

/// What the session holds after a login attempt.
struct SessionState {
    std::int32_t codigoUsuario;
    std::int32_t tipoCadastro;
    std::string loginUsuario;
    std::string nomeUsuario;
    std::string emailUsuario;
    std::vector<std::string> permissoes;
    // Tells whether the attempt got as far as opening the database.
    bool databaseConnected;
};

std::string AttributeOf(const std::string& html, const std::string& id, const std::string& attribute) {
    std::smatch match;
    // The id must come before the attribute inside the same tag, since the pattern does not cross
    // a ">". The blank before the name keeps "href" from matching the end of a longer name such as
    // "data-href". The id goes into the pattern unescaped, so it must hold no regex
    // metacharacters. A missing attribute and an empty one both give an empty string.
    const std::regex pattern("id=\"" + id + "\"[^>]*? " + attribute + "=\"([^\"]*)\"");
    return std::regex_search(html, match, pattern) ? match[1].str() : std::string();
}

class LoginPageTest : public SiteTestFixture {
  protected:
    LoginPageTest() {
        // Membership of group 1 is what gives this account the kind 1 and the permissions 10, 11
        // and 12 that the login cases expect.
        AddAccount({.code = 100,
                    .login = "MARIA",
                    .password = "Segredo1",
                    .name = "Empresa da Maria",
                    .email = "maria@empresa.com.br",
                    .groups = {1}});
        // Belongs to no group, so a login can succeed and still leave the session with kind 0 and
        // no permissions.
        AddAccount({.code = 101, .login = "SEMGRUPO", .password = "abc", .name = "Sem Grupo", .groups = {}});
    }

    SessionState State() {
        // The values are copied out inside the session's context, because the current user and
        // data module are looked up through it.
        return InSession([](webform::Session&) {
            const TUserSession& user = TUserSession::Current();
            std::vector<std::string> permissoes = user.Permissoes;
            // Sorted so that comparisons do not depend on the order the permissions were loaded
            // in. The order is textual, which for two-digit codes is the numeric one as well.
            std::sort(permissoes.begin(), permissoes.end());
            // Filled by position: the order here must follow the order of the fields in
            // SessionState.
            return SessionState{user.CodigoUsuario,        user.TipoCadastro, user.LoginUsuario,
                                user.NomeUsuario,          user.EmailUsuario, permissoes,
                                CurrentDM().BD.Connected()};
        });
    }
};

TEST_F(LoginPageTest, LoginCases) {
    struct Case {
        std::string name;
        std::string control;  // what posts: the button, or Enter in a box
        std::string login;
        std::string password;
        std::string alert;  // empty: logged in
        std::int32_t codigoUsuario;
        std::string loginUsuario;
        std::int32_t tipoCadastro;
        std::vector<std::string> permissoes;
    };
    // The refused cases expect a session that still looks untouched: code 0, empty login, kind 0
    // and no permissions. The two empty-box cases also post differently, one by the button and one
    // by Enter, to show that both ways run the same check.
    const std::vector<Case> cases = {
        {"small letters against the stored capitals",
         "IWButton4",
         "maria",
         "Segredo1",
         "",
         100,
         "MARIA",
         1,
         {"10", "11", "12"}},
        {"Enter in the password box logs in",
         "edtSenha",
         "Maria",
         "Segredo1",
         "",
         100,
         "MARIA",
         1,
         {"10", "11", "12"}},
        {"Enter in the login box logs in",
         "edtUsuario",
         "MARIA",
         "Segredo1",
         "",
         100,
         "MARIA",
         1,
         {"10", "11", "12"}},
        {"no group membership: kind 0 and no permission",
         "IWButton4",
         "semgrupo",
         "abc",
         "",
         101,
         "SEMGRUPO",
         0,
         {}},
        {"password differing only in letter case",
         "IWButton4",
         "maria",
         "segredo1",
         "Senha Inválida",
         0,
         "",
         0,
         {}},
        {"password with a trailing blank", "IWButton4", "maria", "Segredo1 ", "Senha Inválida", 0, "", 0, {}},
        {"login that no account has",
         "IWButton4",
         "joao",
         "Segredo1",
         "Nome de Acesso de Usuário Inválido",
         0,
         "",
         0,
         {}},
        {"login with a character the database cannot hold",
         "IWButton4",
         "maria–silva",
         "Segredo1",
         "Nome de Acesso de Usuário Inválido",
         0,
         "",
         0,
         {}},
        {"empty password box", "IWButton4", "maria", "", "Preencha os campos Usuário e Senha", 0, "", 0, {}},
        {"empty login box", "edtSenha", "", "Segredo1", "Preencha os campos Usuário e Senha", 0, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a newly opened site, so a login accepted in one case is not
        // carried into the next.
        OpenSite();
        // A button posts a click and a text box posts a submit, which is what Enter in the box
        // does.
        const std::string kind = c.control == "IWButton4" ? "click" : "submit";
        browser->Click(c.control, {{"edtUsuario", c.login}, {"edtSenha", c.password}}, kind);
        const SessionState state = State();
        if (c.alert.empty()) {
            EXPECT_TRUE(browser->Alerts().empty());
            EXPECT_EQ(browser->Title(), kMenuTitle);
        } else {
            EXPECT_EQ(browser->Alerts(), std::vector<std::string>{c.alert});
            EXPECT_EQ(browser->Title(), kLoginTitle);
            // After a refusal the login box keeps what was typed, in the letter case it was typed
            // in.
            EXPECT_EQ(browser->ValueOf("edtUsuario"), c.login);
        }
        EXPECT_EQ(state.codigoUsuario, c.codigoUsuario);
        EXPECT_EQ(state.loginUsuario, c.loginUsuario);
        EXPECT_EQ(state.tipoCadastro, c.tipoCadastro);
        EXPECT_EQ(state.permissoes, c.permissoes);
        // Both boxes are checked before anything else, so the data module must still be
        // unconnected. Reading the state does not connect it, or this check would fail.
        if (c.login.empty() || c.password.empty()) {
            EXPECT_FALSE(state.databaseConnected) << "no query may run without both boxes";
        }
    }
}

TEST_F(LoginPageTest, LoginFillsTheSessionFromTheStoredAccount) {
    OpenSite();
    browser->Click("IWButton4", {{"edtUsuario", "maria"}, {"edtSenha", "Segredo1"}});
    const SessionState state = State();
    EXPECT_EQ(state.nomeUsuario, "Empresa da Maria");
    EXPECT_EQ(state.emailUsuario, "maria@empresa.com.br");
    // The login page stays beneath the menu for the rest of the session.
    EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", "TFmMenu"}));
}

TEST_F(LoginPageTest, PendingMessageIsShownOnEveryRenderUntilReplaced) {
    OpenSite();
    EXPECT_FALSE(browser->Shows("Mensagem")) << "a new session has no pending message";
    InSession([](webform::Session&) {
        TUserSession::Current().MensagemPendente = "Texto <deixado> por outra página";
    });
    browser->Reload();
    EXPECT_EQ(browser->TextOf("Mensagem"), "Texto <deixado> por outra página");
    EXPECT_NE(
        AttributeOf(browser->Html(), "Mensagem", "style").find(std::string("color:") + site_colors::kRed),
        std::string::npos);
    // A refused login renders the page again without replacing the message: the refusal goes out
    // as an alert, the pending text stays in its label.
    browser->Click("IWButton4", {{"edtUsuario", "maria"}, {"edtSenha", "errada"}});
    EXPECT_EQ(browser->TextOf("Mensagem"), "Texto <deixado> por outra página");
    InSession([](webform::Session&) { TUserSession::Current().MensagemPendente.clear(); });
    browser->Reload();
    EXPECT_FALSE(browser->Shows("Mensagem"));
}

TEST_F(LoginPageTest, RegistrationButtonsOpenTheirPageWithAnEmptyRowAndNoPermissions) {
    struct Case {
        std::string button;
        std::string pageClass;
        std::string title;
        // A pointer to a member of the data module, so each case can name the dataset its page
        // should have opened.
        database::ClientDataSet TDM::*dataset;
    };
    const std::vector<Case> cases = {
        {"IWButton5", "TfmCadEmpresas", "Cadastro de Empresas/Instituições", &TDM::SDSEmpresas},
        {"IWButton1", "TfmCadAuditor", "Cadastro de Auditor", &TDM::SDSAuditores},
        {"IWButton2", "TfmCadConsultor", "Cadastro de Consultor", &TDM::SDSConsultores},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        OpenSite();
        // Permissions are planted first, so finding them empty after the click proves that the
        // button cleared them and not that they were never there.
        InSession([](webform::Session&) { TUserSession::Current().Permissoes = {"9", "10", "11"}; });
        browser->Click(c.button);
        EXPECT_TRUE(browser->Alerts().empty());
        EXPECT_EQ(browser->Title(), c.title);
        EXPECT_EQ(PageClassNames(), (std::vector<std::string>{"TFmPrincipal", c.pageClass}));
        InSession([&](webform::Session&) {
            EXPECT_TRUE(TUserSession::Current().Permissoes.empty());
            // The dataset must already be in insert state, that is, on a new row the visitor can
            // fill, while the session still has no user code.
            const database::ClientDataSet& dataset = CurrentDM().*c.dataset;
            EXPECT_EQ(dataset.State(), database::DataSetState::Insert);
            EXPECT_EQ(TUserSession::Current().CodigoUsuario, 0);
        });
        // A visitor sees only the buttons that need no permission.
        EXPECT_EQ(browser->TextOf("FramMenu1_RUsuario"), "Usuário : ");
        for (const std::string hidden : {"6", "5", "3", "14", "15"})
            EXPECT_FALSE(browser->Shows("FramMenu1_IWImageFile" + hidden)) << hidden;
        for (const std::string shown : {"11", "10", "8"})
            EXPECT_TRUE(browser->Shows("FramMenu1_IWImageFile" + shown)) << shown;
        browser->Click("FramMenu1_IWImageFile1");
        EXPECT_EQ(browser->Title(), kLoginTitle) << "closing returns to the login page beneath";
    }
}

TEST_F(LoginPageTest, CancelEndsTheSessionAndGoesToTheSocietysHomePage) {
    SetSetting("SiteSociedade", "https://sociedade.example/inicio");
    OpenSite();
    // Remembered so that the old session can be looked for after the browser has been sent away.
    const std::string firstSession = browser->SessionId();
    browser->Click("IWButton3");
    EXPECT_EQ(browser->Redirect(), "https://sociedade.example/inicio");
    EXPECT_EQ(application->Sessions().Find(firstSession), nullptr);
    // The browser still asks for the old session's address, and that session no longer exists.
    EXPECT_EQ(browser->Reload().status, 404);
    OpenSite();
    EXPECT_NE(browser->SessionId(), firstSession);
    EXPECT_EQ(browser->Title(), kLoginTitle);
}

TEST_F(LoginPageTest, WebLinksOpenTheirNamedWindows) {
    SetSetting("ManualRequisitos", "https://sociedade.example/manual.pdf");
    // Set to a host that must not appear in the links: with a URL base, the list's address is
    // built from the host the browser used.
    SetSetting("ServidorListaPublica", "https://servidor.example");
    OpenSite();
    const std::string& html = browser->Html();
    struct Case {
        std::string id;
        std::string address;
        std::string window;
        // The manual's window, on the society's site, is found by its name again only with its opener.
        bool openerKept;
    };
    const std::vector<Case> cases = {
        {"IWURL1", "https://sociedade.example/manual.pdf", "manual", true},
        {"IWURL3", "https://sociedade.example/manual.pdf", "manual", true},
        // Under a URL base the service is beside the site, on the host the browser asked for.
        {"IWURL2", "http://127.0.0.1:8080/velario/scripts/info_velario.dll/listafase1", "listaempresas", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(AttributeOf(html, c.id, "href"), c.address);
        EXPECT_EQ(AttributeOf(html, c.id, "target"), c.window);
        EXPECT_EQ(AttributeOf(html, c.id, "data-wf-window"), "resizable=yes,scrollbars=yes,toolbar=yes");
        // The referrer is cut either way: "noreferrer" would cut the opener too.
        EXPECT_EQ(AttributeOf(html, c.id, "rel"), c.openerKept ? "" : "noopener noreferrer");
        EXPECT_EQ(AttributeOf(html, c.id, "referrerpolicy"), c.openerKept ? "no-referrer" : "");
        // Searched directly because AttributeOf returns an empty string both for a missing
        // attribute and for an empty one, and here the presence itself counts.
        EXPECT_EQ(std::regex_search(html, std::regex("id=\"" + c.id + "\"[^>]*? data-wf-opener=")), c.openerKept);
    }
    EXPECT_EQ(browser->TextOf("IWURL3"), "para Sistemas de Registro Eletrônico em Saúde (RES). ");
}

TEST_F(LoginPageTest, WithoutAURLBaseThePublicListIsOnTheConfiguredServer) {
    // The empty second argument is the URL base, so this browser reaches the site without one. The
    // fixture's own browser is not used here.
    webform::testing::TestBrowser alone(*application, "");
    alone.Open();
    EXPECT_EQ(AttributeOf(alone.Html(), "IWURL2", "href"),
              "https://www.tavorium.org.br/velario/scripts/info_velario.dll/listafase1")
        << "the society's server when none is configured";
    // The setting is changed while the session is open, and a reload is enough for the link to
    // follow it.
    SetSetting("ServidorListaPublica", "https://servico.example");
    alone.Reload();
    EXPECT_EQ(AttributeOf(alone.Html(), "IWURL2", "href"),
              "https://servico.example/velario/scripts/info_velario.dll/listafase1");
}

TEST_F(LoginPageTest, PasswordLinksOpenTheMailPageWithoutCheckingTheBoxes) {
    for (const std::string link : {"IWLink3", "IWLink4"}) {
        SCOPED_TRACE(link);
        OpenSite();
        // The link must carry the mark that skips validation, since the boxes are empty when it is
        // clicked.
        EXPECT_TRUE(
            std::regex_search(browser->Html(), std::regex("id=\"" + link + "\"[^>]*? data-novalidate")));
        browser->Click(link);
        EXPECT_EQ(browser->Title(), "Envio de Login e Senha");
        // Cancelling must release the mail page, leaving the login page as the single one in the
        // session.
        browser->Click("IWButton8");
        EXPECT_EQ(browser->Title(), kLoginTitle);
        EXPECT_EQ(PageClassNames(), std::vector<std::string>{"TFmPrincipal"});
    }
}

using Clock = std::chrono::steady_clock;

// How long the login page takes to answer one attempt, and what it answers.
std::pair<Clock::duration, std::vector<std::string>> Attempt(webform::testing::TestBrowser& browser,
                                                             const std::string& login,
                                                             const std::string& password) {
    // A steady clock is used, so a change of the system time cannot distort the measured answer.
    const auto start = Clock::now();
    browser.Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
    return {Clock::now() - start, browser.Alerts()};
}

std::vector<std::string> Waits(int seconds) {
    // The wording stays plural for one second too: Waits(1) expects "Aguarde 1 segundos e tente
    // novamente."
    return {"Aguarde " + std::to_string(seconds) + " segundos e tente novamente."};
}

TEST_F(LoginPageTest, AGuessedLoginWaitsItsTurnWithoutHoldingTheAnswer) {
    using namespace std::chrono_literals;
    const std::vector<std::string> wrong{"Senha Inválida"};
    // Each try from an address of its own: only the account's failures count.
    int address = 0;
    const auto from = [&]() -> webform::testing::TestBrowser& {
        browser->SetRemoteAddress("192.0.2." + std::to_string(++address));
        OpenSite();
        return *browser;
    };
    // Three failures are free, in any sessions.
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(Attempt(from(), "maria", "errada").second, wrong);
    // Then the next is answered at once that it must wait; the right password is not even looked at.
    for (const std::string& password : {"errada", "Segredo1", "Segredo1"}) {
        // Typed as "Maria" while the failures were made as "maria": both count for the same
        // account. The right password is among those tried and gets the same answer as the wrong
        // one.
        const auto [took, alerts] = Attempt(from(), "Maria", password);
        EXPECT_EQ(alerts, Waits(1));
        // Less than the announced second, which shows that the server answers at once and does not
        // sleep through the wait.
        EXPECT_LT(took, 900ms);
        EXPECT_EQ(browser->Title(), kLoginTitle);
    }
    // The account's failures are the database's: a host that never saw them (its memory empty) refuses too.
    EXPECT_EQ(Select("select USUARIO, FALHAS from FALHAS_LOGIN"), (TextRows{{"100", "3"}}));
    // Empties what this process remembers, so the next refusal can come from nothing but the
    // stored row of three failures.
    abuse_limits::Clear();
    EXPECT_EQ(Attempt(from(), "maria", "errada").second, Waits(1));
    // Another account is not held up by them.
    EXPECT_EQ(Attempt(from(), "semgrupo", "errada").second, wrong);

    // Once the second has passed, one more try; the refused ones counted nothing, so the next wait is 2 s.
    std::this_thread::sleep_for(1100ms);
    // This fourth counted failure lengthens the wait from 1 to 2 seconds. Had the refused tries
    // above been counted, the wait would not be at its second step. The pauses add 100 ms to the
    // waits, so that the attempt falls clearly after them.
    EXPECT_EQ(Attempt(from(), "maria", "errada").second, wrong);
    EXPECT_EQ(Attempt(from(), "maria", "Segredo1").second, Waits(2));
    // After it, the right password logs in and the account's failures are forgotten.
    std::this_thread::sleep_for(2100ms);
    // Success removes the account's row, so the table keeps just the one for account 101, which
    // failed once above. The wrong password that follows is answered as a first, free failure
    // again.
    EXPECT_TRUE(Attempt(from(), "maria", "Segredo1").second.empty());
    EXPECT_EQ(browser->Title(), kMenuTitle);
    EXPECT_EQ(Select("select USUARIO from FALHAS_LOGIN"), (TextRows{{"101"}})) << "only the other account's";
    EXPECT_EQ(Attempt(from(), "maria", "errada").second, wrong);
}

TEST_F(LoginPageTest, ALogInAtTheSameMomentAsAnotherOfTheAccountWaitsOnlyForThatOne) {
    OpenSite();
    // Held through a pointer so that the test can end the attempt at a chosen moment. It comes
    // from another address, so what the browser meets can be due to the account alone.
    auto held = std::make_unique<abuse_limits::LoginAttempt>(abuse_limits::Visitor{"203.0.113.9"}, "MARIA");
    InSession([&](webform::Session&) {
        database::Transaction transaction(CurrentDM().BD);
        // Another log-in of the account is in progress on this host.
        ASSERT_EQ(held->StartForAccount(transaction, 100).count(), 0);
    });
    // The password is right and the account has no failures: the attempt still in progress is the
    // sole reason for the wait.
    EXPECT_EQ(Attempt(*browser, "maria", "Segredo1").second, Waits(1));
    // That one ended: the next right password logs in at once, not a second later.
    held.reset();
    // No pause comes before this login. It would be refused if the second announced above were
    // kept as a real wait.
    EXPECT_TRUE(Attempt(*browser, "maria", "Segredo1").second.empty());
    EXPECT_EQ(browser->Title(), kMenuTitle);
}

TEST_F(LoginPageTest, GuessesAtTheSameMomentReachThePasswordOnlyAsFarAsTheFreeFailures) {
    constexpr int kGuessers = 12;
    std::vector<std::unique_ptr<webform::testing::TestBrowser>> guessers;
    for (int guesser = 0; guesser < kGuessers; ++guesser) {
        auto& one =
            *guessers.emplace_back(std::make_unique<webform::testing::TestBrowser>(*application, "/site"));
        one.SetRemoteAddress("198.51.100." + std::to_string(guesser + 1));
        one.Open();
    }
    // Sized before the threads start: each thread writes its own element, so no lock is needed and
    // nothing moves in memory.
    std::vector<std::vector<std::string>> answers(kGuessers);
    std::vector<std::thread> threads;
    for (int guesser = 0; guesser < kGuessers; ++guesser)
        threads.emplace_back(
            [&, guesser] { answers[guesser] = Attempt(*guessers[guesser], "maria", "errada").second; });
    // The answers may be read only after all the threads have ended.
    for (std::thread& thread : threads) thread.join();
    // Counts the attempts whose password was compared. The exact number depends on timing, since
    // an attempt that meets another in progress is told to wait, so the checks below give a range
    // of 1 to 3.
    int checked = 0;
    for (const auto& alerts : answers) {
        ASSERT_EQ(alerts.size(), 1u);
        if (alerts[0] == "Senha Inválida")
            ++checked;
        else
            EXPECT_EQ(alerts, Waits(1));
    }
    EXPECT_LE(checked, 3) << "no more guesses reach the password than the free failures";
    EXPECT_GE(checked, 1);
    // The stored count must equal the attempts that reached the password: no failure lost to a
    // simultaneous write, and none added by a refused attempt.
    EXPECT_EQ(Select("select FALHAS from FALHAS_LOGIN"), (TextRows{{std::to_string(checked)}}));
}

TEST_F(LoginPageTest, ManyFailuresFromOneAddressHoldUpItsNewBrowsersButNotOneThatSignedInBefore) {
    using namespace std::chrono_literals;
    OpenSite();
    // Ten failures of an address are free (an office may share it), each with a login of its own.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The logins "conta0" to "conta9" belong to no account, so no account's limit can be what
        // stops the eleventh attempt.
        const auto [took, alerts] = Attempt(*browser, "conta" + std::to_string(attempt), "x");
        EXPECT_EQ(alerts, std::vector<std::string>{"Nome de Acesso de Usuário Inválido"});
    }
    // Then every login from it waits, even a 5,000-character one, and is told so at once.
    auto [took, alerts] = Attempt(*browser, std::string(5000, 'a'), "x");
    EXPECT_EQ(alerts, Waits(1));
    EXPECT_LT(took, 900ms);
    // No address is set, so it shares the default one with the browser above, but it has no cookie
    // from an earlier login. Even a right password has to wait.
    webform::testing::TestBrowser newcomer(*application, "/site");
    newcomer.Open();
    EXPECT_EQ(Attempt(newcomer, "maria", "Segredo1").second, Waits(1)) << "a new browser of that address";

    // A browser that has signed in before (its cookie tells) is not held up by its address's failures.
    webform::testing::TestBrowser known(*application, "/site");
    // Signs in from an address without failures, since from the default one this first login would
    // be refused like the newcomer's.
    known.SetRemoteAddress("192.0.2.8");
    known.Open();
    EXPECT_TRUE(Attempt(known, "maria", "Segredo1").second.empty());
    ASSERT_EQ(known.Title(), kMenuTitle);
    // Moves to the address that is being held up. The browser object is the same, so it still has
    // the cookie from its login.
    known.SetRemoteAddress("127.0.0.1");
    known.Open();
    std::tie(took, alerts) = Attempt(known, "maria", "Segredo1");
    EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alerts);
    EXPECT_LT(took, 900ms);
    EXPECT_EQ(known.Title(), kMenuTitle);
    // Its own failures count for it alone, as an address's would.
    known.Open();
    // With the cookie the failures are counted for the browser: ten are free here as well, and the
    // eleventh attempt waits despite its right password.
    for (int attempt = 0; attempt < 10; ++attempt)
        EXPECT_EQ(Attempt(known, "conta" + std::to_string(attempt), "x").second,
                  std::vector<std::string>{"Nome de Acesso de Usuário Inválido"});
    EXPECT_EQ(Attempt(known, "maria", "Segredo1").second, Waits(1));
}

TEST_F(LoginPageTest, TheLimitsOnGuessingAreSettings) {
    SetSetting("FalhasLivresPorLogin", "1");
    SetSetting("EsperaInicialPorLogin", "7");
    SetSetting("FalhasLivresPorEndereco", "2");
    SetSetting("EsperaInicialPorEndereco", "5");
    OpenSite();
    // Counts one failure for the account and one for the address, which uses up the account's
    // single free one.
    EXPECT_EQ(Attempt(*browser, "maria", "errada").second, std::vector<std::string>{"Senha Inválida"});
    EXPECT_EQ(Attempt(*browser, "maria", "errada").second, Waits(7)) << "the account's";
    // The refused attempt before this one counted nothing, so this is the address's second failure
    // and still free. Had it counted, the answer here would already be a wait of 5 seconds.
    EXPECT_EQ(Attempt(*browser, "ninguem", "x").second,
              std::vector<std::string>{"Nome de Acesso de Usuário Inválido"});
    EXPECT_EQ(Attempt(*browser, "semgrupo", "x").second, Waits(5)) << "the address's";
}

TEST_F(LoginPageTest, SessionsWithoutALogInAreBoundedAsTheSettingsSay) {
    SetSetting("SessoesSemLoginPorEndereco", "3");
    // The browsers are kept alive in the vector, so sessions disappear because of the limit and
    // not because a browser object was destroyed.
    std::vector<std::unique_ptr<webform::testing::TestBrowser>> visitors;
    std::vector<std::string> ids;
    for (int visitor = 0; visitor < 6; ++visitor) {
        auto& one =
            *visitors.emplace_back(std::make_unique<webform::testing::TestBrowser>(*application, "/site"));
        one.Open();
        ids.push_back(one.SessionId());
    }
    // From the second session on the setting holds: three of one address live, the oldest went first.
    std::vector<bool> live;
    // Looked up after all six are open, in the order of opening, so the result shows which ones
    // were dropped.
    for (const std::string& id : ids) live.push_back(application->Sessions().Find(id) != nullptr);
    EXPECT_EQ(live, (std::vector<bool>{false, false, false, true, true, true}));
    // Another address has its own three.
    webform::testing::TestBrowser elsewhere(*application, "/site");
    elsewhere.SetRemoteAddress("192.0.2.20");
    elsewhere.Open();
    // Opening a session from another address must not push out one of the first address.
    EXPECT_NE(application->Sessions().Find(ids.back()), nullptr);

    SetSetting("SessoesSemLogin", "2");
    // This browser's first session was dropped above, so it gets a new one. With a total of 2
    // across all addresses, the oldest remaining session, the fourth opened, has to go.
    visitors.front()->Open();
    EXPECT_EQ(application->Sessions().Find(ids[3]), nullptr) << "and in all";
}

TEST_F(LoginPageTest, TheSitesLinesOfALogInNameTheSessionByTheIdItHasThen) {
    platform::log::testing::CapturedLog log;
    OpenSite();
    // The name is read before and after the login because the session's id changes in between. A
    // line written under the old name would not match the session as it goes on.
    const std::string before = InSession([](webform::Session& session) { return session.LogName(); });
    browser->Click("IWButton4", {{"edtUsuario", "admin"}, {"edtSenha", "admin123"}});
    const std::string after = InSession([](webform::Session& session) { return session.LogName(); });
    ASSERT_NE(after, before) << "a log-in gives the session a new id";
    // The account is typed in small letters, but the log line names it in capitals, as it is
    // stored.
    EXPECT_TRUE(log.Contains("site: " + after + ": login de ADMIN aceito")) << log.Text();
}

TEST_F(LoginPageTest, ADatabaseThatRefusesTheConnectionIsToldInTheSitesWordsOnly) {
    struct Case {
        std::string name;
        std::string location;
        std::string rawPart;  // in the server's own words: for the log only
    };
    // The first location is a file that does not exist inside the test's own folder, the second a
    // server address that takes no connection. The raw part is a piece of each location that error
    // texts are expected to repeat.
    const std::vector<Case> cases = {
        {"no database file", folder.Path() + "/nao-existe.fdb", "nao-existe.fdb"},
        {"a server that refuses the connection", "127.0.0.9/1:/tmp/nada.fdb", "127.0.0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSetting("BD", c.location);
        // Created anew for each case, so a line logged in the first cannot satisfy the check of
        // the second.
        platform::log::testing::CapturedLog log;
        OpenSite();
        browser->Click("IWButton4", {{"edtUsuario", "maria"}, {"edtSenha", "Segredo1"}});
        // Stops the test when there is not exactly one alert, because the next line reads the
        // first element.
        ASSERT_EQ(browser->Alerts().size(), 1u) << browser->Title() << "\n" << log.Text();
        const std::string alert = browser->Alerts()[0];
        // Either wording is accepted for both cases, so the test does not fix which kind of
        // failure the database client reports.
        EXPECT_TRUE(alert == "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes." ||
                    alert == "O banco de dados recusou a operação: ela não foi concluída.")
            << alert;
        // The two checks belong together: the details must reach the log for the maintainer and
        // must not appear anywhere in the page's HTML.
        EXPECT_TRUE(log.Contains(c.rawPart)) << log.Text();
        EXPECT_EQ(browser->Html().find(c.rawPart), std::string::npos) << "nothing of it in the page";
        EXPECT_EQ(browser->Title(), kLoginTitle);
    }
}

}  // namespace
