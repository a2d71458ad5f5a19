#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "webform/Application.h"
#include "webform/Session.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Frame.h"
#include "webform/controls/Label.h"
#include "webform/testing/TestBrowser.h"

namespace webform {
namespace {

/// What a session of the test application holds; counts its releases.
struct SessionRecord {
    static inline std::atomic<int> released{0};
    int clicks = 0;
    std::string typed;
    ~SessionRecord() { ++released; }
};

SessionRecord& Record() { return *Session::Current().Data<SessionRecord>(); }

class TSecondPage : public Page {
public:
    static constexpr const char* kClassName = "TSecondPage";
    TSecondPage() : Page(kClassName) {
        SetTitle("Segunda");
        auto* close = Add<Button>("Fechar", "Fechar");
        close->OnClick = [this](Component*) { GetSession().Release(*this); };
    }
};

class TMainPage : public Page {
public:
    static constexpr const char* kClassName = "TMainPage";
    TMainPage() : Page(kClassName) {
        SetTitle("Principal");
        counter = Add<Label>("Contador");
        box = Add<Edit>("Caixa");
        box->SetRequired(true);
        box->SetFriendlyName("Caixa de texto");
        shortBox = Add<Edit>("Curta");
        shortBox->SetMaxLength(5);
        shortBox->SetFriendlyName("Sigla");
        auto* count = Add<Button>("Contar", "Contar");
        count->OnClick = [](Component*) {
            ++Record().clicks;
            Record().typed = static_cast<TMainPage&>(*Session::Current().ActivePage()).box->Text();
        };
        hidden = Add<Button>("Escondido", "Escondido");
        hidden->SetVisible(false);
        hidden->OnClick = [](Component*) { Record().clicks += 100; };
        disabled = Add<Button>("Desligado", "Desligado");
        disabled->SetEnabled(false);
        disabled->OnClick = [](Component*) { Record().clicks += 1000; };
        auto* fail = Add<Button>("Falhar", "Falhar");
        fail->OnClick = [](Component*) { throw std::runtime_error("Falha <proposital> \"x\""); };
        auto* open = Add<Button>("Abrir", "Abrir");
        open->OnClick = [](Component*) { Session::Current().Show(Session::Current().CreatePage<TSecondPage>()); };
        auto* ask = Add<Button>("Perguntar", "Perguntar");
        ask->SetConfirmation("Confirma a exclusão ?");
        ask->OnClick = [](Component*) {};
        auto* leave = Add<Button>("Sair", "Sair");
        leave->OnClick = [](Component*) { Session::Current().TerminateAndRedirect("https://example.org/"); };
        frame = Add<Frame>("Moldura");
        auto* inner = frame->Add<Button>("Interno", "Interno");
        inner->SetTag(9);
        inner->OnClick = [](Component*) { Record().clicks += 10; };
        OnRender = [this](Page&) { counter->SetCaption("Cliques: " + std::to_string(Record().clicks)); };
    }
    Label* counter;
    Edit* box;
    Edit* shortBox;
    Button* hidden;
    Button* disabled;
    Frame* frame;
};

class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() {
        auto controller = std::make_unique<ServerController>();
        controller->OnNewSession = [](Session& session, PageClass&) {
            session.SetData(std::make_shared<SessionRecord>());
        };
        application = std::make_unique<Application>(PageClassOf<TMainPage>(), std::move(controller));
        application->Sessions().SetClock([this] { return now; });
    }

    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    std::unique_ptr<Application> application;
};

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
        if (c.name.rfind("repeat", 0) == 0) {
            EXPECT_EQ(response.body, afterFirst);
        }
        if (!c.alert.empty()) {
            ASSERT_EQ(browser.Alerts().size(), 1u);
            EXPECT_NE(browser.Alerts()[0].find(c.alert), std::string::npos);
        }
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
    for (const std::string id : {"Escondido", "Desligado", "Inexistente", "Interno"}) {
        SCOPED_TRACE(id);
        browser.Click(id, {{"Caixa", "z"}});
        EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 0");
    }
    browser.Click("Moldura_Interno", {{"Caixa", "z"}});
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 10");
}

TEST_F(ApplicationTest, HandlerErrorBecomesAnAlertAndThePageStays) {
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Contar", {{"Caixa", "guardado"}});
    browser.Click("Falhar", {{"Caixa", "guardado"}});
    ASSERT_EQ(browser.Alerts().size(), 1u);
    EXPECT_EQ(browser.Alerts()[0], "Falha <proposital> \"x\"");
    EXPECT_EQ(browser.Title(), "Principal");
    EXPECT_EQ(browser.ValueOf("Caixa"), "guardado");
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 1");
}

TEST_F(ApplicationTest, RendersRequiredBoxesConfirmationsAndEscapedValues) {
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Contar", {{"Caixa", "\"><script>alert(1)</script>"}});
    const std::string& html = browser.Html();
    EXPECT_NE(html.find("data-required=\"Caixa de texto\""), std::string::npos);
    EXPECT_NE(html.find("data-confirm=\"Confirma a exclusão ?\""), std::string::npos);
    EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
    EXPECT_EQ(browser.ValueOf("Caixa"), "\"><script>alert(1)</script>");
}

TEST_F(ApplicationTest, AValueBeyondTheMaximumLengthIsRefusedWhole) {
    testing::TestBrowser browser(*application);
    browser.Open();
    browser.Click("Contar", {{"Caixa", "a"}, {"Curta", "ABCDE"}});
    EXPECT_EQ(browser.ValueOf("Curta"), "ABCDE");
    // Five characters of two bytes each are within the limit.
    browser.Click("Contar", {{"Caixa", "a"}, {"Curta", "ÁÉÍÓÚ"}});
    EXPECT_EQ(browser.ValueOf("Curta"), "ÁÉÍÓÚ");
    browser.Click("Contar", {{"Caixa", "a"}, {"Curta", "ABCDEF"}});
    EXPECT_EQ(browser.Alerts(), std::vector<std::string>{"O campo \"Sigla\" aceita no máximo 5 caracteres."});
    EXPECT_EQ(browser.ValueOf("Curta"), "ÁÉÍÓÚ");
    EXPECT_EQ(browser.TextOf("Contador"), "Cliques: 2");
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
    const int releasedBefore = SessionRecord::released;
    now += std::chrono::minutes(20);
    busy.Reload();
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

TEST_F(ApplicationTest, EndingASessionRedirectsAndForgetsIt) {
    testing::TestBrowser browser(*application);
    browser.Open();
    const int releasedBefore = SessionRecord::released;
    browser.Click("Sair", {{"Caixa", "a"}});
    EXPECT_EQ(browser.Redirect(), "https://example.org/");
    EXPECT_EQ(SessionRecord::released, releasedBefore + 1);
    EXPECT_EQ(browser.Reload().status, 404);
}

TEST_F(ApplicationTest, RequestsOfOneSessionRunOneAtATime) {
    testing::TestBrowser browser(*application);
    browser.Open();
    auto session = application->Sessions().Find(browser.SessionId());
    const std::string sequence = browser.Sequence();
    // Many identical posts at once: exactly one runs the handler.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            Request request = browser.MakeRequest(
                "POST", "/s/" + browser.SessionId(),
                "__seq=" + sequence + "&__event=Contar&__kind=click&Caixa=q", true);
            application->Handle(request);
        });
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
    Request request;
    request.method = "GET";
    request.urlBase = "/site";
    request.path = "/";
    request.https = true;
    const Response response = application->Handle(request);
    std::string cookie;
    for (const auto& header : response.headers)
        if (header.first == "Set-Cookie") cookie = header.second;
    EXPECT_NE(cookie.find("; Path=/site/"), std::string::npos);
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(cookie.find("Secure"), std::string::npos);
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
    EXPECT_EQ(first.Reload().status, 404);
}

}  // namespace
}  // namespace webform
