/*
 * Drives a small site through TestBrowser and checks what reaches the browser, the session store,
 * the log and the metrics. A post goes through Application::Handle to a button's handler, which
 * changes the session's record; the main page then writes the record's clicks into the Contador
 * label, where the tests read them. Time comes from a clock the tests move by hand, so timeouts
 * need no waiting. Some counters belong to the whole process and outlive a test, so they are
 * compared with a value taken beforehand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "common/testing/CapturedLog.h"
#include "common/testing/MetricValue.h"
#include "webform/Application.h"
#include "webform/Session.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Frame.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"
#include "webform/testing/TestBrowser.h"

namespace webform {
namespace {

using platform::metrics::testing::MetricValue;

/// What a session of the test application holds; counts its releases.
struct SessionRecord : SessionData {
    // Shared by the sessions of all tests in the process and not reset between them, hence the
    // "before" values in the tests that read it.
    static inline std::atomic<int> released{0};
    int clicks = 0;
    std::string typed;
    // Works once: Fragile clears it as it throws.
    bool breakNextRender = false;
    int requests = 0;
    int ended = 0;
    int rests = 0;
    bool failNextStart = false;
    // Counts the request even when it then throws. The exchange clears the flag first, so a single
    // start fails and the next one goes through.
    void RequestStarting() override {
        ++requests;
        if (std::exchange(failNextStart, false)) throw std::runtime_error("Banco fora do ar");
    }
    void RequestEnded() override { ++ended; }
    void Rest() override { ++rests; }
    ~SessionRecord() { ++released; }
};

// A type no session here holds, used to ask for the wrong data.
struct OtherRecord : SessionData {};

// Works through the current session, so it is meant for handlers and rendering. Tests running
// outside a request reach the record through Sessions().Find instead.
SessionRecord& Record() {
    return Session::Current().Data<SessionRecord>();
}

/// Fails its next render when the session asks it to.
class Fragile : public Control {
public:
    Fragile(Container& owner, std::string name) : Control(owner, std::move(name)) {}
    void Render(RenderContext&, Element& into) override {
        if (Record().breakNextRender) {
            // Cleared before the throw; otherwise the main page could not be drawn again and the
            // session would stay broken.
            Record().breakNextRender = false;
            throw std::runtime_error("Falha ao desenhar");
        }
        into.Add("span").Attribute("id", HtmlId());
    }
};

using platform::log::testing::CapturedLog;

class TSecondPage : public Page {
public:
    // Counts over the whole process, like SessionRecord::released.
    static inline std::atomic<int> destroyed{0};
    static const PageClass& Class() {
        static const PageClass pageClass = DeclarePage<TSecondPage>("TSecondPage", "Segunda");
        return pageClass;
    }
    TSecondPage() : Page(Class()) {
        auto* close = Add<Button>("Fechar", "Fechar");
        close->OnClick = [this](Component*) { GetSession().Release(*this); };
        auto* closeBreaking = Add<Button>("FecharQuebrando", "Fechar quebrando");
        // Sets the flag before releasing the page, so the failure strikes the page beneath:
        // TMainPage, which holds the Fragile control, is the next one to render.
        closeBreaking->OnClick = [this](Component*) {
            Record().breakNextRender = true;
            GetSession().Release(*this);
        };
    }
    ~TSecondPage() override { ++destroyed; }
};

/// Opens only for users who hold permission 9.
class TRestrictedPage : public Page {
public:
    static const PageClass& Class() {
        // The 9 is the permission the fixture's HasPermission is asked about before the page may
        // open.
        static const PageClass pageClass = DeclarePage<TRestrictedPage>("TRestrictedPage", "Restrita", 9);
        return pageClass;
    }
    TRestrictedPage() : Page(Class()) {}
};

class TMainPage : public Page {
public:
    static const PageClass& Class() {
        static const PageClass pageClass = DeclarePage<TMainPage>("TMainPage", "Principal");
        return pageClass;
    }
    TMainPage() : Page(Class()) {
        counter = Add<Label>("Contador");
        box = Add<Edit>("Caixa");
        box->SetRequired(true);
        box->SetFriendlyName("Caixa de texto");
        shortBox = Add<Edit>("Curta");
        shortBox->SetMaxLength(5);
        shortBox->SetFriendlyName("Sigla");
        codeBox = Add<Edit>("Codigo");
        codeBox->SetMaxLength(3);
        codeBox->SetFriendlyName("Código");
        auto* count = Add<Button>("Contar", "Contar");
        count->OnClick = [](Component*) {
            ++Record().clicks;
            // Reads the box through the session's active page rather than a captured pointer, so
            // it takes the text of the page the click arrived on.
            Record().typed = static_cast<TMainPage&>(*Session::Current().ActivePage()).box->Text();
        };
        hidden = Add<Button>("Escondido", "Escondido");
        hidden->SetVisible(false);
        // The handlers add different amounts so the counter shows which one ran: 1 for Contar, 10
        // for Interno, 100 for Escondido and 1000 for Desligado or NoGrupo. An event that wrongly
        // gets through is visible in the total.
        hidden->OnClick = [](Component*) { Record().clicks += 100; };
        disabled = Add<Button>("Desligado", "Desligado");
        disabled->SetEnabled(false);
        disabled->OnClick = [](Component*) { Record().clicks += 1000; };
        auto* fail = Add<Button>("Falhar", "Falhar");
        // The angle brackets and quotes check that a message survives both the JSON of the action
        // block and the log unchanged.
        fail->OnClick = [](Component*) { throw std::runtime_error("Falha <proposital> \"x\""); };
        auto* open = Add<Button>("Abrir", "Abrir");
        open->OnClick = [](Component*) {
            Session::Current().Show(Session::Current().CreatePage<TSecondPage>());
        };
        auto* ask = Add<Button>("Perguntar", "Perguntar");
        ask->SetConfirmation("Confirma a exclusão ?");
        ask->OnClick = [](Component*) {};
        auto* signIn = Add<Button>("Entrar", "Entrar");
        signIn->OnClick = [](Component*) {
            Session& session = Session::Current();
            session.MarkSignedIn();
            // The message is set after the sign-in and before the new page is shown; it has to
            // reach the browser although the session's address changes in the same request.
            session.ShowMessage("Bem-vindo");
            session.Show(session.CreatePage<TSecondPage>());
        };
        auto* leave = Add<Button>("Sair", "Sair");
        leave->OnClick = [](Component*) { Session::Current().TerminateAndRedirect("https://example.org/"); };
        auto* restricted = Add<Button>("Restrita", "Restrita");
        restricted->OnClick = [](Component*) {
            Session::Current().Show(Session::Current().CreatePage<TRestrictedPage>());
        };
        auto* navigate = Add<Button>("Navegar", "Navegar");
        navigate->OnClick = [](Component*) { Session::Current().NavigateTo("https://example.org/manual.pdf"); };
        auto* window = Add<Button>("Janela", "Janela");
        window->OnClick = [](Component*) {
            Session::Current().OpenWindow("https://example.org/q?id=1", "questionario", "width=800,height=550");
        };
        auto* file = Add<Button>("Baixar", "Baixar");
        file->OnClick = [](Component*) {
            Session::Current().SendFile("lista de produtos.csv", "text/csv; charset=utf-8",
                                        "NOME;STATUS\nAlfa;1\n");
        };
        group = Add<Region>("Grupo");
        auto* inGroup = Add<Button>("NoGrupo", "No grupo");
        // Created as a component of the page and then moved into the region, so removing the
        // region has to take this button along.
        inGroup->SetParent(*group);
        inGroup->OnClick = [](Component*) { Record().clicks += 1000; };
        auto* remove = Add<Button>("Remover", "Remover");
        remove->OnClick = [this, remove](Component*) {
            // The region goes first and the button running this handler last, so nothing captured
            // is used after the button may be gone.
            RemoveComponent(*group);
            RemoveComponent(*remove);
        };
        Add<Fragile>("Fragil");
        frame = Add<Frame>("Moldura");
        // Added to the frame, not to the page, so the browser knows it as Moldura_Interno; the
        // bare name Interno reaches nothing.
        auto* inner = frame->Add<Button>("Interno", "Interno");
        inner->SetTag(9);
        inner->OnClick = [](Component*) { Record().clicks += 10; };
        // The caption is set at rendering time, so a reload shows the current count too, whichever
        // handler changed it.
        OnRender = [this](Page&) { counter->SetCaption("Cliques: " + std::to_string(Record().clicks)); };
    }
    Label* counter;
    Edit* box;
    Edit* shortBox;
    Edit* codeBox;
    Region* group;
    Button* hidden;
    Button* disabled;
    Frame* frame;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() {
        auto controller = std::make_unique<ServerController>();
        // Gives a new session its record. Handlers and the main page's rendering call Record(),
        // which needs that type to be there.
        controller->OnNewSession = [](Session& session, PageClass&) {
            session.SetData(std::make_unique<SessionRecord>());
        };
        // Reads grantedPermission when asked, so a test can grant the permission halfway through.
        controller->HasPermission = [this](int permission) { return permission == grantedPermission; };
        application = std::make_unique<Application>(TMainPage::Class(), std::move(controller));
        // The store reads the time from the fixture's member; adding to now is all a test does to
        // let time pass.
        application->Sessions().SetClock([this] { return now; });
    }

    // Declared before application, and so destroyed after it: the clock and the permission check
    // hold this and read these members.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    int grantedPermission = 0;
    std::unique_ptr<Application> application;
};

// Two browsers with separate cookies click 2 and 1 times; separate counts show that the records
// are not shared.
TEST_F(ApplicationTest, NewSessionsGetUnguessableIdentifiersAndTheirOwnRecords) {
    testing::TestBrowser first(*application), second(*application);
    first.Open();
    second.Open();
    EXPECT_EQ(first.SessionId().size(), 32u);  // 128 bits in hex
    EXPECT_NE(first.SessionId(), second.SessionId());
    EXPECT_EQ(first.SessionPath(), "/site/s/" + first.SessionId());
    first.Click("Contar", {{"Caixa", "a"}});
    first.Click("Contar", {{"Caixa", "b"}});
    second.Click("Contar", {{"Caixa", "c"}});
    EXPECT_EQ(first.TextOf("Contador"), "Cliques: 2");
    EXPECT_EQ(second.TextOf("Contador"), "Cliques: 1");
}

TEST_F(ApplicationTest, PostedEventsByTheirSequenceNumber) {
    testing::TestBrowser browser(*application), other(*application);
    browser.Open();
    other.Open();
    // Three numbers are kept: older from the opened page, first from the page after one click and
    // second from the page after two. The second click was posted with first, so posting first
    // again is a repeat of the last post, while older belongs to a page two steps back.
    const std::string older = browser.Sequence();
    browser.Click("Contar", {{"Caixa", "x"}});
    const std::string first = browser.Sequence();
    browser.Click("Contar", {{"Caixa", "x"}});
    const std::string afterFirst = browser.Html();
    const std::string second = browser.Sequence();

    struct Case {
        std::string name;
        std::string sequence;
        bool withCookie;
        int status;
        int clicks;  // after the post
        std::string alert;
    };
    // The posts carry "y" in Caixa although the original click sent "x"; the repeat still has to
    // return the stored answer, so it is the number and not the content that marks a repeat. The
    // count stays at 2 in all six cases.
    const std::vector<Case> cases = {
        {"repeat of the last post: same answer, handler not run again", first, true, 200, 2, ""},
        {"post from an older page: warning and the current page", older, true, 200, 2,
         "Esta página não é mais a página atual"},
        {"sequence of another session: nothing changes", other.Sequence(), true, 409, 2, ""},
        {"sequence beyond the current one", std::to_string(std::stoull(second) + 5), true, 409, 2, ""},
        {"not a number", "12abc", true, 409, 2, ""},
        {"identifier without its cookie: unknown session", second, false, 404, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = browser.PostRaw(
            {{"__seq", c.sequence}, {"__event", "Contar"}, {"__kind", "click"}, {"Caixa", "y"}}, c.withCookie);
        EXPECT_EQ(response.status, c.status);
        // The case is recognised by the start of its name; renaming it would silently drop the
        // comparison of the bodies.
        if (c.name.rfind("repeat", 0) == 0) {
            EXPECT_EQ(response.body, afterFirst);
        }
        if (!c.alert.empty()) {
            ASSERT_EQ(browser.Alerts().size(), 1u);
            EXPECT_NE(browser.Alerts()[0].find(c.alert), std::string::npos);
        }
        // PostRaw has replaced the remembered page with the answer, which may be a refusal. The
        // reload fetches the real page again for the count, and so the alerts have to be read
        // before it. Neither the posts nor the reload may move the sequence number.
        browser.Reload();
        EXPECT_EQ(browser.TextOf("Contador"), "Cliques: " + std::to_string(c.clicks));
        EXPECT_EQ(browser.Sequence(), second);
    }
    EXPECT_EQ(other.Reload().status, 200);
}

TEST_F(ApplicationTest, OnlyControlsRenderedVisibleAndEnabledReceiveEvents) {
    testing::TestBrowser browser(*application);
    browser.Open();
    EXPECT_FALSE(browser.Shows("Escondido"));
    EXPECT_TRUE(browser.Shows("Moldura_Interno"));
    // One hidden, one disabled, one that does not exist and one named without its frame. The
    // browser posts them regardless of what the page shows, so it is the server that has to ignore
    // them.
    for (const std::string id : {"Escondido", "Desligado", "Inexistente", "Interno"}) {
        SCOPED_TRACE(id);
        browser.Click(id, {{"Caixa", "z"}});
        EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 0");
    }
    browser.Click("Moldura_Interno", {{"Caixa", "z"}});
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 10");
}

TEST_F(ApplicationTest, HandlerErrorBecomesAnAlertAndThePageStays) {
    CapturedLog log;
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Contar", {{"Caixa", "guardado"}});
    browser.Click("Falhar", {{"Caixa", "guardado"}});
    ASSERT_EQ(browser.Alerts().size(), 1u);
    EXPECT_EQ(browser.Alerts()[0], "Falha <proposital> \"x\"");
    // The log names the session by the first six characters of its identifier and the page by its
    // class name without the T.
    EXPECT_NE(log.Text().find("ERRO  webform: sessão " + browser.SessionId().substr(0, 6) +
                              "…, página MainPage: Falha <proposital>"),
              std::string::npos);
    EXPECT_EQ(browser.Title(), "Principal");
    // The typed text and the count of the earlier click show that the failed handler did not cost
    // the session its page or its record.
    EXPECT_EQ(browser.ValueOf("Caixa"), "guardado");
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 1");
}

TEST_F(ApplicationTest, AFailedRequestStartIsReportedOnceAndItsEventRunsNowhere) {
    CapturedLog log;
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Contar", {{"Caixa", "guardado"}});
    // Set from outside a request, directly in the live record. The next click raises it to the
    // browser as an alert and leaves the count at 1; since the flag clears itself, the same click
    // then runs and gives 2.
    application->Sessions().Find(browser.SessionId())->Data<SessionRecord>().failNextStart = true;
    browser.Click("Contar", {{"Caixa", "guardado"}});
    EXPECT_EQ(browser.Alerts(), std::vector<std::string>{"Banco fora do ar"});
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 1");
    browser.Click("Contar", {{"Caixa", "guardado"}});
    EXPECT_TRUE(browser.Alerts().empty());
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 2");
}

TEST_F(ApplicationTest, RendersRequiredBoxesConfirmationsAndEscapedValues) {
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Contar", {{"Caixa", "\"><script>alert(1)</script>"}});
    const std::string& html = browser.Html();
    EXPECT_NE(html.find("data-required=\"Caixa de texto\""), std::string::npos);
    EXPECT_NE(html.find("data-confirm=\"Confirma a exclusão ?\""), std::string::npos);
    // The raw tag must not appear in the page, while ValueOf, which unescapes, has to return the
    // text exactly as typed.
    EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
    EXPECT_EQ(browser.ValueOf("Caixa"), "\"><script>alert(1)</script>");
}

TEST_F(ApplicationTest, RefusedValuesAreAllReportedAndKeptAsTypedAndNothingRuns) {
    testing::TestBrowser browser(*application);
    browser.Open();
    // Five characters fill the limit of Curta exactly and are accepted. The accented text after it
    // takes ten bytes in UTF-8, so the limit has to count characters; both clicks run and make the
    // count 2.
    browser.Click("Contar", {{"Caixa", "a"}, {"Curta", "ABCDE"}});
    EXPECT_EQ(browser.ValueOf("Curta"), "ABCDE");
    // Five characters of two bytes each are within the limit.
    browser.Click("Contar", {{"Caixa", "a"}, {"Curta", "ÁÉÍÓÚ"}});
    EXPECT_EQ(browser.ValueOf("Curta"), "ÁÉÍÓÚ");
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 2");

    // Two boxes refuse, the one between them takes its value: one message names both, every box shows
    // what was typed, and the click does not run.
    browser.Click("Contar", {{"Caixa", "depois"}, {"Curta", "ABCDEF"}, {"Codigo", "1234"}});
    // The vector holds one string, because the adjacent literals are joined: the two refusals
    // arrive as a single alert with a line break between them. ABCDEF is 6 characters against 5,
    // and 1234 is 4 against 3.
    EXPECT_EQ(browser.Alerts(),
              std::vector<std::string>{"O campo \"Sigla\" aceita no máximo 5 caracteres.\n"
                                       "O campo \"Código\" aceita no máximo 3 caracteres."});
    EXPECT_EQ(browser.ValueOf("Curta"), "ABCDEF");
    EXPECT_EQ(browser.ValueOf("Codigo"), "1234");
    EXPECT_EQ(browser.ValueOf("Caixa"), "depois");
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 2");

    // Sent again unchanged, they are refused again; corrected, the click runs.
    browser.Click("Contar");
    // A click without fields posts back what the page rendered, here still ABCDEF and 1234, so the
    // kept values meet the same limits again.
    EXPECT_EQ(browser.Alerts().size(), 1u);
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 2");
    browser.Click("Contar", {{"Curta", "ABC"}, {"Codigo", "12"}});
    EXPECT_TRUE(browser.Alerts().empty());
    EXPECT_EQ(browser.ValueOf("Curta"), "ABC");
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 3");
}

TEST_F(ApplicationTest, AFailedRenderKeepsThePageTheBrowserShowsAndIsLogged) {
    CapturedLog log;
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Abrir", {{"Caixa", "a"}});
    // Saved now because the failed answer is about to replace the remembered page, while a real
    // browser goes on showing this one.
    const std::string sequence = browser.Sequence();
    const int destroyedBefore = TSecondPage::destroyed;

    // The handler released its page; the main page beneath then fails to render.
    const Response failed = browser.Click("FecharQuebrando");
    EXPECT_EQ(failed.status, 500);
    // The header goes with the 500 and tells the page script to keep the page it has.
    EXPECT_TRUE(std::any_of(failed.headers.begin(), failed.headers.end(),
                            [](const auto& header) { return header.first == "X-Webform-Keep"; }));
    EXPECT_EQ(browser.Alerts(), std::vector<std::string>{"Falha ao desenhar"});
    // The release stands even though the rendering after it failed.
    EXPECT_EQ(TSecondPage::destroyed, destroyedBefore + 1);
    EXPECT_NE(log.Text().find("sessão " + browser.SessionId().substr(0, 6) +
                              "…, página MainPage: Falha ao desenhar"),
              std::string::npos);
    // The full identifier must not be in the log, only its first six characters.
    EXPECT_EQ(log.Text().find(browser.SessionId()), std::string::npos);

    // The browser kept the second page: its sequence number is still the current one.
    browser.PostRaw({{"__seq", sequence}, {"__event", "Fechar"}, {"__kind", "click"}});
    EXPECT_EQ(browser.Status(), 200);
    EXPECT_TRUE(browser.Alerts().empty());
    EXPECT_EQ(browser.Title(), "Principal");
    browser.Click("Contar", {{"Caixa", "c"}});
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 1");
}

TEST_F(ApplicationTest, NavigationAndWindowsLeaveTheSessionOpen) {
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Navegar", {{"Caixa", "a"}});
    EXPECT_EQ(browser.Navigation(), "https://example.org/manual.pdf");
    EXPECT_EQ(browser.Reload().status, 200);
    // The address is handed out once; if a reload repeated it, the browser would be sent away
    // again.
    EXPECT_EQ(browser.Navigation(), "");
    browser.Click("Janela", {{"Caixa", "a"}});
    ASSERT_EQ(browser.Windows().size(), 1u);
    EXPECT_EQ(browser.Windows()[0].address, "https://example.org/q?id=1");
    EXPECT_EQ(browser.Windows()[0].name, "questionario");
    EXPECT_EQ(browser.Windows()[0].features, "width=800,height=550");
    EXPECT_EQ(browser.Title(), "Principal");
}

TEST_F(ApplicationTest, AnOfferedFileIsServedToItsSessionsBrowserOnly) {
    testing::TestBrowser browser(*application), stranger(*application);
    browser.Open();
    stranger.Open();
    browser.Click("Baixar", {{"Caixa", "a"}});
    const std::string address = browser.DownloadAddress();
    ASSERT_EQ(address.rfind("/site/s/" + browser.SessionId() + "/arquivo/", 0), 0u) << address;
    // Get adds the URL base itself, so the "/site" at the front has to be cut off.
    const std::string path = address.substr(std::string("/site").size());

    const Response file = browser.Get(path);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "NOME;STATUS\nAlfa;1\n");
    EXPECT_EQ(file.contentType, "text/csv; charset=utf-8");
    EXPECT_TRUE(std::any_of(file.headers.begin(), file.headers.end(), [](const auto& header) {
        // The name is given twice: in quotes as it is, and in the filename* form with its blanks
        // as %20.
        return header.first == "Content-Disposition" && header.second ==
                                                            "attachment; filename=\"lista de produtos.csv\"; "
                                                            "filename*=UTF-8''lista%20de%20produtos.csv";
    }));
    EXPECT_EQ(browser.Get(path).status, 200);  // a second try still works
    // The address alone is not enough: without the cookie, or with another browser's cookie, the
    // answer is the same 404 as for an unknown file.
    EXPECT_EQ(browser.Get(path, false).status, 404);
    EXPECT_EQ(stranger.Get(path).status, 404);
    // Another token: the last hex digit changed (a token may end in "0" itself).
    EXPECT_EQ(browser.Get(path.substr(0, path.size() - 1) + (path.back() == '0' ? "1" : "0")).status, 404);
    // The page itself did not move.
    EXPECT_EQ(browser.Reload().status, 200);
    EXPECT_EQ(browser.Title(), "Principal");
}

TEST_F(ApplicationTest, RemovedComponentsAreGoneAndReceiveNothing) {
    testing::TestBrowser browser(*application);
    browser.Open();
    ASSERT_TRUE(browser.Shows("NoGrupo"));
    const std::string before = browser.Sequence();
    // The button removes the region and itself. The missing alert shows that a handler can remove
    // its own button, and NoGrupo disappears with the region that held it.
    browser.Click("Remover", {{"Caixa", "a"}});
    EXPECT_TRUE(browser.Alerts().empty());
    EXPECT_FALSE(browser.Shows("Grupo"));
    EXPECT_FALSE(browser.Shows("NoGrupo"));
    EXPECT_FALSE(browser.Shows("Remover"));
    // A post naming them (a page shown before) reaches no handler.
    browser.Click("NoGrupo", {{"Caixa", "a"}});
    browser.Click("Remover", {{"Caixa", "a"}});
    // NoGrupo would have added 1000.
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 0");
    EXPECT_NE(before, browser.Sequence());
}

TEST_F(ApplicationTest, SessionDataIsReachedByItsOwnTypeOnly) {
    testing::TestBrowser browser(*application);
    browser.Open();
    auto session = application->Sessions().Find(browser.SessionId());
    EXPECT_NO_THROW(session->Data<SessionRecord>());
    // Asking for a type other than the one stored throws instead of returning a wrongly cast
    // record.
    EXPECT_THROW(session->Data<OtherRecord>(), std::logic_error);
    const int before = session->Data<SessionRecord>().requests;
    browser.Reload();
    EXPECT_EQ(session->Data<SessionRecord>().requests, before + 1);
}

TEST_F(ApplicationTest, AReadOnlyBoxIsNotRequiredInTheBrowser) {
    testing::TestBrowser browser(*application);
    browser.Open();
    EXPECT_NE(browser.Html().find("data-required=\"Caixa de texto\""), std::string::npos);
    auto session = application->Sessions().Find(browser.SessionId());
    // Changes the live page behind the browser's back; the reload then renders the control as it
    // is now.
    static_cast<TMainPage*>(session->ActivePage())->box->SetReadOnly(true);
    browser.Reload();
    // Caixa is the one required box of the page, so the attribute must be gone altogether.
    EXPECT_EQ(browser.Html().find("data-required"), std::string::npos);
}

TEST_F(ApplicationTest, APageIsOpenedOnlyForAUserWithItsPermission) {
    CapturedLog log;
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Restrita", {{"Caixa", "a"}});
    EXPECT_EQ(browser.Alerts(), std::vector<std::string>{"Você não tem permissão para abrir esta página."});
    EXPECT_EQ(browser.Title(), "Principal");
    EXPECT_NE(log.Text().find("página RestrictedPage recusada, falta a permissão 9"), std::string::npos);
    auto session = application->Sessions().Find(browser.SessionId());
    // The refused page must not stay on the session's stack.
    EXPECT_EQ(session->Pages().size(), 1u);

    // The permission check reads this member at the time of asking, so the same session can open
    // the page from now on.
    grantedPermission = 9;
    browser.Click("Restrita", {{"Caixa", "a"}});
    EXPECT_EQ(browser.Title(), "Restrita");
}

TEST_F(ApplicationTest, ABrowserCarriesOneCookieWhateverTheNumberOfItsSessions) {
    testing::TestBrowser browser(*application);
    browser.Open();
    const std::string otherTab = browser.SessionId();
    // A copy, since auto drops the reference Cookies() returns; it keeps the old secret when the
    // sign-in replaces the cookie.
    const auto cookieBeforeSignIn = browser.Cookies();
    browser.Open();
    browser.Click("Entrar", {{"Caixa", "a"}});
    const std::string signedIn = browser.SessionId();
    // Fifty more sessions of the same browser: if each brought a cookie of its own, the request
    // headers would grow with the visits.
    for (int visit = 0; visit < 50; ++visit) browser.Open();
    EXPECT_EQ(browser.Cookies().size(), 1u);
    // Every session of the browser still answers it (several tabs), and only it; the tab opened before
    // the sign-in follows the browser's new secret.
    EXPECT_EQ(browser.Get("/s/" + otherTab).status, 200);
    EXPECT_EQ(browser.Get("/s/" + signedIn).status, 200);
    EXPECT_EQ(browser.Get("/s/" + browser.SessionId()).status, 200);
    testing::TestBrowser other(*application);
    other.Open();
    EXPECT_NE(other.Cookies(), browser.Cookies());
    EXPECT_EQ(other.Get("/s/" + signedIn).status, 404);
    // The cookie of before the sign-in reaches neither the signed-in session nor, once it followed, the tab.
    for (const auto& [name, value] : cookieBeforeSignIn) other.SetCookie(name, value);
    EXPECT_EQ(other.Get("/s/" + signedIn).status, 404);
    // Depends on the successful request to this tab above, which moved it to the browser's new
    // secret; from then on the old cookie no longer opens it.
    EXPECT_EQ(other.Get("/s/" + otherTab).status, 404);
}

TEST_F(ApplicationTest, PageStackShowAndRelease) {
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Abrir", {{"Caixa", "a"}});
    EXPECT_EQ(browser.Title(), "Segunda");
    browser.Click("Fechar");
    EXPECT_EQ(browser.Title(), "Principal");
    auto session = application->Sessions().Find(browser.SessionId());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->Pages().size(), 1u);
    EXPECT_EQ(session->ActivePage()->Name(), "MainPage");
}

TEST_F(ApplicationTest, IdleSessionsAreReleasedAfterTheTimeout) {
    testing::TestBrowser idle(*application), busy(*application);
    idle.Open();
    busy.Open();
    // Both sessions post once, so the shorter time of untouched sessions does not apply to them.
    idle.Click("Contar");
    busy.Click("Contar");
    const int releasedBefore = SessionRecord::released;
    now += std::chrono::minutes(20);
    busy.Reload();
    // The idle session has now been quiet for 20 + 11 = 31 minutes, the busy one for 11 since its
    // reload, so the sweep ends exactly one.
    now += std::chrono::minutes(11);
    EXPECT_EQ(application->Sessions().Sweep(), 1u);
    EXPECT_EQ(SessionRecord::released, releasedBefore + 1);
    EXPECT_EQ(idle.Reload().status, 404);
    EXPECT_NE(idle.Html().find("Sessão encerrada"), std::string::npos);
    EXPECT_EQ(busy.Reload().status, 200);
    // Opening the site again starts afresh.
    idle.Open();
    EXPECT_EQ(idle.TextOf("Contador"), "Cliques: 0");
}

TEST_F(ApplicationTest, SessionsWithoutALogInAreBoundedWhateverTheyPosted) {
    // The bound per address is met first, by the flood from one address; the total of 30 comes
    // into play only with the many addresses further down.
    application->Controller().MaxAnonymousSessions = 30;
    application->Controller().MaxAnonymousSessionsPerAddress = 10;
    testing::TestBrowser user(*application), typist(*application), neighbour(*application),
        flood(*application);
    for (auto* browser : {&user, &typist, &flood}) browser->SetRemoteAddress("10.0.0.1");
    neighbour.SetRemoteAddress("10.0.0.2");
    user.Open();
    user.Click("Entrar", {{"Caixa", "a"}});
    // In the middle of a form: the typed text is on the page, which refused to go on.
    typist.Open();
    // Twelve characters against a limit of five, so the click is refused and the page keeps text
    // the visitor has not managed to submit. That is what makes the store drop this session after
    // the others.
    typist.Click("Contar", {{"Caixa", "meio"}, {"Curta", "LONGO DEMAIS"}});
    ASSERT_EQ(typist.Alerts().size(), 1u);
    neighbour.Open();
    neighbour.Click("Abrir", {{"Caixa", "a"}});
    const int releasedBefore = SessionRecord::released;

    // One address: each visitor posts once and opens a page; beyond the address's bound the one idle the
    // longest goes, the typist last, nobody else's.
    std::vector<std::string> flooded;
    for (int visit = 0; visit < 200; ++visit) {
        flood.Open();
        flood.Click("Abrir", {{"Caixa", "x"}});
        flooded.push_back(flood.SessionId());
    }
    // The neighbour, the typist and nine of the flood.
    EXPECT_EQ(application->Sessions().AnonymousCount(), 11u);
    // The address may hold 10: the typist and nine of the flood. Of 200 visits 191 were dropped,
    // so index 190 is the last one gone and 191 the first still there. The signed-in user shares
    // the address without counting.
    EXPECT_EQ(SessionRecord::released, releasedBefore + 191);
    EXPECT_EQ(flood.Get("/s/" + flooded[190]).status, 303) << "a dropped session starts afresh";
    EXPECT_EQ(flood.Get("/s/" + flooded[191]).status, 200);
    typist.Reload();
    EXPECT_EQ(typist.ValueOf("Caixa"), "meio");
    EXPECT_EQ(typist.ValueOf("Curta"), "LONGO DEMAIS");

    // Many addresses: the total bound holds; the typist and the signed-in user stay.
    for (int address = 0; address < 40; ++address) {
        testing::TestBrowser visitor(*application);
        visitor.SetRemoteAddress("10.1.0." + std::to_string(address));
        visitor.Open();
        visitor.Click("Abrir", {{"Caixa", "x"}});
    }
    // The 40 visitors push the total to its bound of 30. Count() also includes the signed-in user,
    // hence 31.
    EXPECT_EQ(application->Sessions().AnonymousCount(), 30u);
    EXPECT_EQ(application->Sessions().Count(), 31u);
    // The neighbour had posted but had no refused text on its page, so it was dropped to make
    // room; the typist, who had, was kept.
    EXPECT_EQ(neighbour.Get("/s/" + neighbour.SessionId()).status, 303);
    // Only Curta is corrected. Caixa is posted back from the rendered page, which is why "meio" is
    // still there after so many other sessions.
    typist.Click("Contar", {{"Curta", "CURTO"}});
    EXPECT_EQ(typist.TextOf("Contador"), "Cliques: 1");
    EXPECT_EQ(typist.ValueOf("Caixa"), "meio");
    user.Click("Fechar");
    EXPECT_EQ(user.Title(), "Principal");
    user.Click("Contar", {{"Caixa", "b"}});
    EXPECT_EQ(user.TextOf("Contador"), "Cliques: 1");
}

TEST_F(ApplicationTest, AllOfAnAddressInTheMiddleOfAFormStillLetANewVisitorIn) {
    // The five visits all leave a refused form behind, so there is no better candidate to drop
    // than the oldest. With room for 3, indexes 2 to 4 remain and 1 is gone.
    application->Controller().MaxAnonymousSessionsPerAddress = 3;
    std::vector<std::string> typists;
    testing::TestBrowser browser(*application);
    for (int visit = 0; visit < 5; ++visit) {
        browser.Open();
        browser.Click("Contar", {{"Caixa", "texto " + std::to_string(visit)}, {"Curta", "LONGO DEMAIS"}});
        typists.push_back(browser.SessionId());
    }
    // The oldest of them went for each newcomer.
    EXPECT_EQ(application->Sessions().AnonymousCount(), 3u);
    EXPECT_EQ(browser.Get("/s/" + typists[1]).status, 303);
    EXPECT_EQ(browser.Get("/s/" + typists[2]).status, 200);
    // A sixth visitor still gets a page, although the sessions before it are all in the middle of
    // a form.
    browser.Open();
    EXPECT_EQ(browser.Title(), "Principal");
}

TEST_F(ApplicationTest, ASessionWithoutALogInLetsItsDataRestAfterEveryRequest) {
    testing::TestBrowser visitor(*application), user(*application);
    visitor.Open();
    user.Open();
    // Looks the session up by the browser's current identifier, so it still works after a sign-in
    // has changed that. The reference is good as long as the store keeps the session.
    const auto record = [this](const testing::TestBrowser& browser) -> const SessionRecord& {
        return application->Sessions().Find(browser.SessionId())->Data<SessionRecord>();
    };
    const auto rests = [&](const testing::TestBrowser& browser) { return record(browser).rests; };
    const int visitorBefore = rests(visitor);
    visitor.Click("Contar", {{"Caixa", "a"}});
    visitor.Reload();
    // One rest for the click and one for the reload.
    EXPECT_EQ(rests(visitor), visitorBefore + 2);

    // Signed in, it keeps its data between requests until it has been quiet for the rest time; the end of
    // each request is told all the same.
    user.Click("Entrar", {{"Caixa", "a"}});
    const int userBefore = rests(user);
    const int endedBefore = record(user).ended;
    user.Click("Fechar");
    user.Reload();
    EXPECT_EQ(rests(user), userBefore);
    EXPECT_EQ(record(user).ended, endedBefore + 2);
    // The request that started the session made its record only after its start.
    EXPECT_EQ(record(user).ended, record(user).requests + 1);
    // Just past the rest time: the sweep, not a request, is what lets a signed-in session's data
    // rest.
    now += application->Controller().SessionRestTime + std::chrono::seconds(1);
    application->Sessions().Sweep();
    EXPECT_EQ(rests(user), userBefore + 1);
}

TEST_F(ApplicationTest, MetricsShowTheLiveSessionsByKindAndCountWhySessionsEnded) {
    // These are current numbers, not differences, so the check also needs sessions of earlier
    // tests to be gone from the metric.
    const auto kinds = [] {
        std::vector<double> counts;
        for (const char* kind : {"untouched", "anonymous", "logged_in", "resting"})
            counts.push_back(MetricValue("webform_sessions{kind=\"" + std::string(kind) + "\"}"));
        return counts;
    };
    const auto ended = [](const char* reason) {
        return MetricValue("webform_sessions_ended_total{reason=\"" + std::string(reason) + "\"}");
    };
    const double startedBefore = MetricValue("webform_sessions_started_total");
    const double roomBefore = ended("room"), logOutBefore = ended("logout"), timeoutBefore = ended("timeout"),
                 shutdownBefore = ended("shutdown");

    application->Controller().MaxAnonymousSessionsPerAddress = 2;
    testing::TestBrowser untouched(*application), anonymous(*application), active(*application),
        resting(*application), leaving(*application), crowded(*application);
    int address = 0;
    for (testing::TestBrowser* browser : {&untouched, &anonymous, &active, &resting, &leaving}) {
        browser->SetRemoteAddress("10.0.0." + std::to_string(++address));
        browser->Open();
    }
    anonymous.Click("Contar", {{"Caixa", "a"}});
    active.Click("Entrar", {{"Caixa", "a"}});
    resting.Click("Entrar", {{"Caixa", "a"}});
    leaving.Click("Sair", {{"Caixa", "a"}});
    now += application->Controller().SessionRestTime + std::chrono::seconds(1);
    application->Sessions().Sweep();
    // The sweep put both signed-in sessions to rest; this request wakes one, which leaves one
    // session of each kind.
    active.Reload();
    EXPECT_EQ(kinds(), (std::vector<double>{1, 1, 1, 1}));

    // Two more from the untouched one's address: the bound per address drops one of them.
    crowded.SetRemoteAddress("10.0.0.1");
    crowded.Open();
    crowded.Open();
    // Five sessions from the loop and two from the crowded browser. Signing in changes a session's
    // address without counting as a new start.
    EXPECT_EQ(MetricValue("webform_sessions_started_total") - startedBefore, 7);
    EXPECT_EQ(ended("room") - roomBefore, 1);
    EXPECT_EQ(ended("logout") - logOutBefore, 1);

    // Past the untouched sessions' time, the rest are ended with the site.
    now += application->Controller().UntouchedSessionTimeout + std::chrono::seconds(1);
    application->Sessions().Sweep();
    // The seven sessions add up: one dropped for room, one logged out, two untouched ones timed
    // out here, and three left for the shutdown (the anonymous one and the two signed in).
    EXPECT_EQ(ended("timeout") - timeoutBefore, 2);
    application->Terminate();
    EXPECT_EQ(ended("shutdown") - shutdownBefore, 3);
    EXPECT_EQ(kinds(), (std::vector<double>{0, 0, 0, 0}));
}

TEST_F(ApplicationTest, AnUntouchedSessionLivesShorterAndAClickThenStartsAfresh) {
    testing::TestBrowser visitor(*application), user(*application), lost(*application);
    visitor.Open();
    user.Open();
    user.Click("Contar", {{"Caixa", "a"}});
    now += application->Controller().UntouchedSessionTimeout + std::chrono::seconds(1);
    // Just one goes: the visitor never posted, while the user did and keeps the longer time.
    EXPECT_EQ(application->Sessions().Sweep(), 1u);
    user.Click("Contar", {{"Caixa", "b"}});
    EXPECT_EQ(user.TextOf("Contador"), "Cliques: 2");

    // The event script is told to load the site's address, which starts a new session.
    visitor.Click("Contar", {{"Caixa", "a"}});
    // The answer is a 200 with a redirect action rather than an error, because the visitor had
    // nothing to lose and can simply start again.
    EXPECT_EQ(visitor.Status(), 200);
    EXPECT_EQ(visitor.Redirect(), "/site/");
    visitor.Open();
    EXPECT_EQ(visitor.TextOf("Contador"), "Cliques: 0");

    // A session that had posted and expired keeps its notice.
    lost.Open();
    lost.Click("Contar", {{"Caixa", "a"}});
    now += application->Controller().SessionTimeout + std::chrono::seconds(1);
    // No sweep runs before this reload, so the request itself has to notice that the session's
    // time is over.
    EXPECT_EQ(lost.Reload().status, 404);
    EXPECT_NE(lost.Html().find("Sessão encerrada"), std::string::npos);
}

TEST_F(ApplicationTest, EndingASessionRedirectsAndForgetsIt) {
    testing::TestBrowser browser(*application);
    browser.Open();
    const int releasedBefore = SessionRecord::released;
    browser.Click("Sair", {{"Caixa", "a"}});
    EXPECT_EQ(browser.Redirect(), "https://example.org/");
    // The record is already released when the answer to the click arrives, without waiting for a
    // sweep.
    EXPECT_EQ(SessionRecord::released, releasedBefore + 1);
    EXPECT_EQ(browser.Reload().status, 404);
}

TEST_F(ApplicationTest, RequestsOfOneSessionRunOneAtATime) {
    testing::TestBrowser browser(*application);
    browser.Open();
    auto session = application->Sessions().Find(browser.SessionId());
    // Read before the threads start, so all eight post the same number. The first to get in runs
    // the handler and the others count as repeats.
    const std::string sequence = browser.Sequence();
    // Many identical posts at once: exactly one runs the handler.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Calls Handle directly instead of PostRaw, whose Remember would change the browser
            // from several threads at once; MakeRequest is const and only reads it.
            Request request = browser.MakeRequest(
                "POST", "/s/" + browser.SessionId(),
                "__seq=" + sequence + "&__event=Contar&__kind=click&Caixa=q", true);
            application->Handle(request);
        });
    // The threads capture local variables by reference and have to end before the page is read.
    for (auto& thread : threads) thread.join();
    browser.Reload();
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 1");
}

TEST_F(ApplicationTest, StandardHeadersOnEveryAnswer) {
    testing::TestBrowser browser(*application);
    browser.Open();
    const Response response = browser.Reload();
    const auto has = [&](const std::string& name, const std::string& value) {
        for (const auto& header : response.headers)
            if (header.first == name && header.second == value) return true;
        return false;
    };
    EXPECT_TRUE(has("Cache-Control", "no-store"));
    EXPECT_TRUE(has("Referrer-Policy", "no-referrer"));
}

TEST_F(ApplicationTest, SessionCookieIsBoundAndScoped) {
    // Built by hand because TestBrowser does not set https, which the check for Secure is about.
    Request request;
    request.method = "GET";
    request.urlBase = "/site";
    request.path = "/";
    request.https = true;
    const Response response = application->Handle(request);
    std::string cookie;
    for (const auto& header : response.headers)
        if (header.first == "Set-Cookie") cookie = header.second;
    // The path is the URL base with a slash, so the browser sends the cookie to this site alone
    // and not to neighbours on the same host.
    EXPECT_NE(cookie.find("; Path=/site/"), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Secure"), std::string::npos);
}

TEST_F(ApplicationTest, SigningInMovesTheSessionToANewAddressAndKeepsItsPagesDataAndMessages) {
    // The new address reaches the browser in two ways: as an action in the answer to the page
    // script, or as a 303 that TestBrowser follows with a reload. Both have to end in the same
    // state, with the welcome message still shown.
    for (const bool pageScript : {true, false}) {
        SCOPED_TRACE(pageScript ? "posted by the page script" : "a plain form post");
        testing::TestBrowser browser(*application), attacker(*application);
        browser.SetPageScript(pageScript);
        browser.Open();
        browser.Click("Contar", {{"Caixa", "a"}});
        const std::string before = browser.SessionId();
        const auto cookieBefore = browser.Cookies();
        const auto session = application->Sessions().Find(before);

        browser.Click("Entrar", {{"Caixa", "a"}});
        EXPECT_NE(browser.SessionId(), before);
        EXPECT_NE(browser.Cookies(), cookieBefore);
        EXPECT_EQ(browser.Status(), 200);
        EXPECT_EQ(browser.Title(), "Segunda");
        EXPECT_EQ(browser.Alerts(), std::vector<std::string>{"Bem-vindo"});
        EXPECT_NE(browser.Html().find("action=\"/site/s/" + browser.SessionId() + "\""), std::string::npos);
        // The same session object is found under the new identifier, so pages, record and messages
        // moved with it instead of being copied.
        EXPECT_EQ(application->Sessions().Find(browser.SessionId()), session);
        EXPECT_TRUE(session->SignedIn());
        EXPECT_EQ(session->Pages().size(), 2u);
        EXPECT_EQ(session->Data<SessionRecord>().clicks, 1);

        // The old address starts afresh, whoever asks; the new one refuses the cookie of before.
        EXPECT_EQ(browser.Get("/s/" + before).status, 303);
        for (const auto& [name, value] : cookieBefore) attacker.SetCookie(name, value);
        // Get does not follow the redirect, so the 303 itself can be checked. The old address is
        // unknown to everybody, while the new one exists and answers 404 to the cookie held before
        // the sign-in.
        EXPECT_EQ(attacker.Get("/s/" + before).status, 303);
        EXPECT_EQ(attacker.Get("/s/" + browser.SessionId()).status, 404);
        browser.Click("Fechar");
        EXPECT_EQ(browser.Title(), "Principal");
        EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 1");
    }
}

TEST_F(ApplicationTest, OnlyBrowserCookiesAHostOfTheSiteSignedAreTaken) {
    application->Controller().BrowserCookieKey = [] { return std::string("chave dos hosts"); };
    // Runs a second application with the given key, as another host would, and returns the cookie
    // it issued. That application is gone on return; only the cookie's text is used.
    const auto issuedBy = [](const std::string& key) {
        auto controller = std::make_unique<ServerController>();
        controller->BrowserCookieKey = [key] { return key; };
        Application other(TMainPage::Class(), std::move(controller));
        testing::TestBrowser browser(other);
        browser.Open();
        return browser.Cookies().at("wf_navegador");
    };
    const std::string sameKey = issuedBy("chave dos hosts");
    std::string tampered = sameKey;
    // Swaps the last character for a different one in either case, so the changed cookie can never
    // equal the original by chance.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    std::string markedSignedIn = sameKey;
    // Turns the mark between the dots from 0 to 1 and leaves the signature as it was, which
    // therefore no longer fits.
    markedSignedIn.replace(markedSignedIn.find(".0."), 3, ".1.");
    struct Case {
        std::string name;
        std::string cookie;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"issued by another host with the same key", sameKey, true},
        {"issued with another key", issuedBy("outra chave"), false},
        {"its signature changed", tampered, false},
        {"marked as signed in by the browser", markedSignedIn, false},
        {"its secret alone", sameKey.substr(0, 32), false},
        {"a secret of the visitor's choosing", std::string(32, 'a'), false},
        {"no cookie of ours", "x.y.z.w", false},
    };
    CapturedLog log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestBrowser browser(*application), planted(*application);
        browser.SetCookie("wf_navegador", c.cookie);
        browser.Open();
        EXPECT_EQ(browser.Title(), "Principal");
        // A cookie not taken is replaced by one of this host's.
        EXPECT_EQ(browser.Cookies().at("wf_navegador") == c.cookie, c.taken);
        planted.SetCookie("wf_navegador", c.cookie);
        // The second browser presents the same cookie. It reaches the session only if the first
        // one's cookie was taken; otherwise the first browser was given a new one that this
        // browser does not have.
        EXPECT_EQ(planted.Get("/s/" + browser.SessionId()).status, c.taken ? 200 : 404);
        // Refused or taken, the cookie's text must not be written to the log, and neither must the
        // key.
        EXPECT_FALSE(log.Contains(c.cookie));
    }
    EXPECT_FALSE(log.Contains("chave dos hosts"));
}

TEST_F(ApplicationTest, ABrowserThatSignedInBeforeIsKnownByItsCookie) {
    testing::TestBrowser browser(*application), other(*application);
    browser.Open();
    other.Open();
    const auto signedInBefore = [this](const testing::TestBrowser& of) {
        return application->Sessions().Find(of.SessionId())->BrowserSignedInBefore();
    };
    EXPECT_FALSE(signedInBefore(browser));
    browser.Click("Entrar", {{"Caixa", "a"}});
    EXPECT_TRUE(signedInBefore(browser));
    // Another session of that browser knows it too, another browser does not.
    browser.Open();
    // Open started a new session that has seen no sign-in itself, so it can know of it only
    // through the browser's cookie.
    EXPECT_TRUE(signedInBefore(browser));
    other.Reload();
    EXPECT_FALSE(signedInBefore(other));
}

TEST_F(ApplicationTest, SessionIdentifiersNameTheirNodeAndAnotherNodesStartAfresh) {
    testing::TestBrowser browser(*application);
    browser.SetNode("host-2");
    browser.Open();
    // The node name, a dot and 32 hex digits; the sign-in changes the digits but has to keep the
    // node.
    const std::regex ofThisNode("host-2\\.[0-9a-f]{32}");
    EXPECT_TRUE(std::regex_match(browser.SessionId(), ofThisNode)) << browser.SessionId();
    const std::string before = browser.SessionId();
    browser.Click("Entrar", {{"Caixa", "a"}});
    EXPECT_NE(browser.SessionId(), before);
    EXPECT_TRUE(std::regex_match(browser.SessionId(), ofThisNode)) << browser.SessionId();

    const std::string hex(32, 'a');
    struct Case {
        std::string name;
        std::string node;
        std::string id;
        int status;
    };
    // The status depends on the node part: an identifier that does not belong to the answering
    // host leads to the site's address with 303, while one of its own form that it does not hold
    // is a 404. An empty node stands for a single host, whose identifiers have no prefix.
    const std::vector<Case> cases = {
        {"another node's session: its host is gone", "host-2", "host-1." + hex, 303},
        {"a session of a host without a node name", "host-2", hex, 303},
        {"a node's session on a host without one", "", "host-2." + hex, 303},
        {"a session of this node it does not have", "host-2", "host-2." + hex, 404},
        {"a session of this single host it does not have", "", hex, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser.SetNode(c.node);
        EXPECT_EQ(browser.Get("/s/" + c.id).status, c.status);
    }
    // The page script is sent to the site's address, which starts a session here.
    browser.SetNode("host-2");
    // PostRaw would post to the browser's own session, so the request for the other node's address
    // is built here, and Remember is called to make its action readable.
    browser.Remember(application->Handle(browser.MakeRequest("POST", "/s/host-1." + hex, "__seq=1", true)));
    EXPECT_EQ(browser.Redirect(), "/site/");
}

TEST_F(ApplicationTest, SessionsWithoutALogInAreSummedUpInTheLogOnceAMinute) {
    CapturedLog log;
    testing::TestBrowser first(*application), second(*application), elsewhere(*application),
        user(*application);
    for (auto* browser : {&first, &second, &user}) browser->SetRemoteAddress("10.0.0.1");
    elsewhere.SetRemoteAddress("10.0.0.2");
    for (auto* browser : {&first, &second, &elsewhere, &user}) browser->Open();
    first.Click("Sair", {{"Caixa", "a"}});
    user.Click("Entrar", {{"Caixa", "a"}});
    // Refusals keep their lines.
    second.PostRaw({{"__seq", second.Sequence()}, {"__event", "Contar"}}, false);
    EXPECT_TRUE(log.Contains("sem o cookie do navegador recusado"));
    // These two checks must stay before the first summary, which itself contains "iniciadas" and
    // "encerrada". They show that sessions without a login get no lines of their own when they
    // start and end.
    EXPECT_FALSE(log.Contains("iniciada"));
    EXPECT_FALSE(log.Contains("encerrada"));
    // A signed-in session has lines of its own.
    EXPECT_TRUE(log.Contains("sessão " + user.SessionId().substr(0, 6) +
                             "… com login, para 10.0.0.1 (antes sessão "));

    now += std::chrono::seconds(30);
    application->Sessions().Sweep();
    EXPECT_FALSE(log.Contains("sessões sem login"));
    now += std::chrono::seconds(31);
    application->Sessions().Sweep();
    EXPECT_TRUE(log.Contains("INFO  webform: sessões sem login em 61 s: 4 iniciadas, 1 encerrada; "
                             "2 endereços, o que mais iniciou: 10.0.0.1 (3)"))
        << log.Text();
    user.Click("Fechar");
    user.Click("Sair", {{"Caixa", "a"}});
    EXPECT_TRUE(log.Contains("sessão " + user.SessionId().substr(0, 6) + "… encerrada a pedido do usuário"));
    // What is left goes with the last summary.
    application->Terminate();
    // Nothing has started since the last summary, and the second and elsewhere sessions end with
    // the application. The user's own end had its own line and is not counted here.
    EXPECT_TRUE(log.Contains("0 iniciadas, 2 encerradas")) << log.Text();
}

}  // namespace
}  // namespace webform

namespace webform {
namespace {

TEST_F(ApplicationTest, TerminatingTheApplicationReleasesEverySession) {
    testing::TestBrowser first(*application), second(*application);
    first.Open();
    second.Open();
    const int releasedBefore = SessionRecord::released;
    application->Terminate();
    EXPECT_EQ(SessionRecord::released, releasedBefore + 2);
    EXPECT_EQ(application->Sessions().Count(), 0u);
    // Handle can still be called after Terminate; the session is simply unknown.
    EXPECT_EQ(first.Reload().status, 404);
}

}  // namespace
}  // namespace webform
