// How fast the site answers in-process (no HTTP): the first log-in after the
// start, a new session, a log-in onto the main menu (also among many accounts),
// a move through the menu frame, a framed page's render, the declaration's check
// and the staff's list of products beside many other products (opened, searched, paged, and the memory
// of staff sessions on it), the public list and its CSV; and what
// sessions cost in memory, logged in and untouched. Run:
// build/benchmarks/site_benchmark
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

#include "app/SiteApplication.h"
#include "core/SiteConfiguration.h"
#include "data/SiteConnection.h"
#include "database/AttachmentPool.h"
#include "data/TDM.h"
#include "questionnaire/QuestionnaireService.h"
#include "database/Connection.h"
#include "tests/support/TestDatabase.h"
#include "webform/testing/TestBrowser.h"

namespace {

/// One site on a fresh database, shared by the benchmarks of a run.
struct Site {
    Site() {
        std::ofstream(std::filesystem::path(folder.Path()) / "syst_conf_control.ini")
            << "[Config]\n" << database.ConfigurationLines() << "smtp=127.0.0.1\n";
        SiteConfiguration::SetFolder(folder.Path());
        application = CreateSiteApplication();
    }
    TemporaryFolder folder;
    TestDatabase database;
    std::unique_ptr<webform::Application> application;
};

Site& TheSite() {
    static Site site;
    return site;
}

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void LogIn(webform::testing::TestBrowser& browser) {
    browser.Open();
    browser.Click("IWButton4", {{"edtUsuario", "admin"}, {"edtSenha", "admin123"}});
}

using Milliseconds = std::chrono::duration<double, std::milli>;

// The process's first log-in, as a visitor makes it: the login page, a moment to type (the site warms
// its database meanwhile), the log-in. Registered first, so that nothing before it touched the database;
// one iteration per run of the program.
void FirstLogInAfterTheStart(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) {
        webform::testing::TestBrowser browser(*site.application);
        const auto opened = std::chrono::steady_clock::now();
        browser.Open();
        WarmSiteLogIn().wait();
        state.counters["warm_up_ms"] = Milliseconds(std::chrono::steady_clock::now() - opened).count();
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(static_cast<int>(state.range(0))));
        const auto start = std::chrono::steady_clock::now();
        browser.Click("IWButton4", {{"edtUsuario", "admin"}, {"edtSenha", "admin123"}});
        state.counters["log_in_ms"] = Milliseconds(std::chrono::steady_clock::now() - start).count();
        if (browser.Title() != "Certificação TAVO-KEM - Menu Principal") state.SkipWithError("login failed");
    }
}
BENCHMARK(FirstLogInAfterTheStart)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

void NewSessionOnTheLoginPage(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) {
        webform::testing::TestBrowser browser(*site.application);
        browser.Open();
        benchmark::DoNotOptimize(browser.Html().size());
        site.application->Sessions().Remove(site.application->Sessions().Find(browser.SessionId()),
                                            webform::SessionEnd::LogOut);
    }
}
BENCHMARK(NewSessionOnTheLoginPage)->Unit(benchmark::kMicrosecond);

/// A log-in onto the main menu by a new session, ended at once.
void LogInAndLeave(benchmark::State& state, Site& site) {
    webform::testing::TestBrowser browser(*site.application);
    LogIn(browser);
    if (browser.Title() != "Certificação TAVO-KEM - Menu Principal") state.SkipWithError("login failed");
    site.application->Sessions().Remove(site.application->Sessions().Find(browser.SessionId()),
                                        webform::SessionEnd::LogOut);
}

void LogInOntoTheMainMenu(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) LogInAndLeave(state, site);
}
BENCHMARK(LogInOntoTheMainMenu)->Unit(benchmark::kMicrosecond);

void MoveThroughTheMenuFrame(benchmark::State& state) {
    Site& site = TheSite();
    webform::testing::TestBrowser browser(*site.application);
    LogIn(browser);
    for (auto _ : state) {
        browser.Click("FramMenu1_IWImageFile10");  // about
        browser.Click("FramMenu1_IWImageFile1");   // close
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(MoveThroughTheMenuFrame)->Unit(benchmark::kMicrosecond);

/// Memory the process's allocator has handed out and not had back. The database
/// engine's pools and lock table are not in it: they come from their own mappings.
long HeapKilobytesInUse() { return static_cast<long>(mallinfo2().uordblks / 1024); }

/// Ends every session and hands freed memory back: the resident memory then is what is left.
long KilobytesAfterEndingAll(Site& site) {
    site.application->Sessions().EndAll();
    malloc_trim(0);
    return ResidentKilobytes();
}

// Logged-in sessions, all active, each on the main menu. Between requests a session holds no database
// attachment (the pool's few serve them all), so this is what one costs at any time: the site's own heap
// and the process's resident memory per session. The browsers go as soon as they have logged in: each
// holds its last page, which is the client's memory.
void MemoryOfLoggedInSessions(benchmark::State& state) {
    Site& site = TheSite();
    const int sessions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const long before = KilobytesAfterEndingAll(site);
        const long heapBefore = HeapKilobytesInUse();
        for (int i = 0; i < sessions; ++i) {
            webform::testing::TestBrowser browser(*site.application);
            LogIn(browser);
        }
        malloc_trim(0);
        const auto perSession = [&](long now, long then) { return static_cast<double>(now - then) / sessions; };
        state.counters["KiB_heap_per_session"] = perSession(HeapKilobytesInUse(), heapBefore);
        state.counters["KiB_resident_per_session"] = perSession(ResidentKilobytes(), before);
        const auto pool = SiteAttachments()->Count();
        state.counters["attachments"] = static_cast<double>(pool.idle + pool.lent);
        state.counters["attachments_lent"] = static_cast<double>(pool.lent);
        state.counters["sessions_live"] = static_cast<double>(site.application->Sessions().Count());
        state.counters["KiB_idle"] = static_cast<double>(before);
        state.counters["KiB_left_after_end"] = static_cast<double>(KilobytesAfterEndingAll(site) - before);
        state.counters["KiB_heap_left_after_end"] = static_cast<double>(HeapKilobytesInUse() - heapBefore);
    }
}
BENCHMARK(MemoryOfLoggedInSessions)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sessions that never came back after their login page: their cost each, and
// what is left of it once they have ended. Arg 1: each from an address of its
// own; arg 0: all from one address (a flood).
void MemoryOfUntouchedSessions(benchmark::State& state) {
    Site& site = TheSite();
    const int sessions = static_cast<int>(state.range(0));
    const bool ownAddresses = state.range(1) != 0;
    for (auto _ : state) {
        const long before = KilobytesAfterEndingAll(site);
        for (int i = 0; i < sessions; ++i) {
            webform::testing::TestBrowser browser(*site.application);
            if (ownAddresses) browser.SetRemoteAddress("10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250));
            browser.Open();
        }
        state.counters["KiB_per_session"] = static_cast<double>(ResidentKilobytes() - before) / sessions;
        state.counters["sessions_live"] = static_cast<double>(site.application->Sessions().Count());
        state.counters["KiB_left_after_end"] = static_cast<double>(KilobytesAfterEndingAll(site) - before);
        state.counters["KiB_idle"] = static_cast<double>(before);
    }
}
BENCHMARK(MemoryOfUntouchedSessions)
    ->Args({1000, 1})
    ->Args({20000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A page of the menu frame rendered again (the users page of the staff).
void RenderFramedPage(benchmark::State& state) {
    Site& site = TheSite();
    webform::testing::TestBrowser browser(*site.application);
    LogIn(browser);
    browser.Click("FramMenu1_IWImageFile14");
    if (browser.Title() != "Usuários do Sistema") state.SkipWithError("users page not shown");
    std::size_t bytes = 0;
    for (auto _ : state) bytes += browser.Reload().body.size();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    site.application->Sessions().Remove(site.application->Sessions().Find(browser.SessionId()),
                                        webform::SessionEnd::LogOut);
}
BENCHMARK(RenderFramedPage)->Unit(benchmark::kMicrosecond);

// A warm log-in among many accounts, each a member of a group.
void LogInAmongAccounts(benchmark::State& state) {
    Site& site = TheSite();
    static std::int64_t accounts = 0;
    if (accounts < state.range(0)) {
        database::Connection connection;
        connection.OnLogin = [](std::vector<std::string>& params) { params = SiteConnectionParameters(); };
        connection.Execute(
            "execute block (first_code integer = ?, last_code integer = ?) as declare code integer; begin "
            "code = first_code; while (code <= last_code) do begin "
            "insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, EMAIL, TIPO) values "
            "(6, 1, :code, 'Conta ' || :code, 'CONTA' || :code, 'senha1', 'conta' || :code || '@example.org', 'E'); "
            "insert into USUARIOS_GRUPO (SISTEMA, EMPRESA, USUARIO, GRUPO) values (6, 1, :code, 1); "
            "code = code + 1; end end",
            {std::int64_t{100000 + accounts}, std::int64_t{100000 + state.range(0) - 1}});
        accounts = state.range(0);
    }
    webform::testing::TestBrowser warm(*site.application);
    LogIn(warm);
    for (auto _ : state) LogInAndLeave(state, site);
}
BENCHMARK(LogInAmongAccounts)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

/// The shared site with, beside one company's product under test, exactly `others` products of 100 other
/// companies, each declared, authorised for publication and with its 21 answer rows: every case starts
/// from this state for its count, whatever the case before it left (products, sessions).
webform::Application& SiteWithOtherProducts(int others) {
    Site& site = TheSite();
    static bool seeded = false;
    site.application->Sessions().EndAll();
    TDM dm;
    if (!seeded) {
        dm.BD.Execute(
            "execute block as declare i integer = 0; begin while (i < 100) do begin "
            "insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) "
            "values (1000 + :i, 'Empresa ' || :i, 'EMP' || :i, 'x'); i = i + 1; end end");
        dm.BD.Execute("insert into USUARIOS (SISTEMA, EMPRESA, CODIGO, NOME, LOGIN, SENHA, TIPO) "
                      "values (6, 1, 900, 'Bench', 'BENCH', 'b1', 'A')");
        dm.BD.Execute("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (900, 1, 6, 1)");
        dm.BD.Execute("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) "
                      "values (900, 'Bench Ltda', 'BENCH', 'b1')");
        dm.BD.Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (9000, 900, 'Medido')");
        // Every requirement met but the first: each conclusion lists one pending line.
        dm.BD.Execute("insert into CERT_QUEST_PRODUTOS (PRODUTO, QUESTAO, RESPOSTA) "
                      "select 9000, CODIGO, iif(CODIGO = 1, null, '1') from CERT_QUESTIONARIO");
        seeded = true;
    }
    dm.BD.Execute("delete from CERT_DECLARACOES where PRODUTO >= 20000");
    dm.BD.Execute("delete from CERT_QUEST_PRODUTOS where PRODUTO >= 20000");
    dm.BD.Execute("delete from CERT_PRODUTOS where CODIGO >= 20000");
    dm.BD.Execute(
        "execute block (ATE integer = ?) as declare i integer = 0; begin "
        "while (i < ATE) do begin "
        "insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, STATUS, NUM_DECLARACAO, AUTORIZADO1) "
        "values (20000 + :i, 1000 + mod(:i, 100), 'Produto ' || lpad(:i, 5, '0'), '1', 20000 + :i, '1'); "
        "insert into CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, IMPRESSAO, "
        "RAZAO_SOCIAL, NOME, VERSAO) values (20000 + :i, 20000 + :i, 'C' || :i, localtimestamp, '1', 'x', "
        "'Empresa ' || mod(:i, 100), 'Produto ' || lpad(:i, 5, '0'), '1.0'); "
        "insert into CERT_QUEST_PRODUTOS (PRODUTO, QUESTAO, RESPOSTA) "
        "select 20000 + :i, CODIGO, '1' from CERT_QUESTIONARIO; i = i + 1; end end",
        {std::int64_t{others}});
    // The old rows' versions are swept now, not by the measured reads.
    for (const char* table : {"CERT_PRODUTOS", "CERT_DECLARACOES", "CERT_QUEST_PRODUTOS"})
        dm.BD.Execute(std::string("select count(*) from ") + table);
    return *site.application;
}

void ConcludeDeclarationWithPendingLines(benchmark::State& state) {
    webform::testing::TestBrowser browser(SiteWithOtherProducts(static_cast<int>(state.range(0))));
    browser.Open();
    browser.Click("IWButton4", {{"edtUsuario", "bench"}, {"edtSenha", "b1"}});
    browser.Click("FramMenu1_IWImageFile3");
    for (auto _ : state) {
        browser.Click("IWButton3", {{"ListaProdutos", "Medido=9000"}, {"NGS", "NGS 1"}});
        if (browser.MessageWindow().empty()) state.SkipWithError("no pending lines");
    }
}
BENCHMARK(ConcludeDeclarationWithPendingLines)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void OpenTheStaffListOfProducts(benchmark::State& state) {
    webform::testing::TestBrowser browser(SiteWithOtherProducts(static_cast<int>(state.range(0))));
    LogIn(browser);
    for (auto _ : state) {
        // The frame shows the open list again, which reads it anew.
        browser.Click("FramMenu1_IWImageFile5");
        if (browser.Title() != "Cadastro de Empresas e Produtos") state.SkipWithError("list not shown");
    }
}
BENCHMARK(OpenTheStaffListOfProducts)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void SearchTheStaffListOfProducts(benchmark::State& state) {
    webform::testing::TestBrowser browser(SiteWithOtherProducts(static_cast<int>(state.range(0))));
    LogIn(browser);
    browser.Click("FramMenu1_IWImageFile5");
    int round = 0;
    for (auto _ : state) {
        browser.Click("IWButton3", {{"EdtPesq", "produto " + std::to_string(round++ % 10)}});
    }
}
BENCHMARK(SearchTheStaffListOfProducts)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

/// The staff list's pager: to the next page and back (arg 1: the first pages), or to the last page and
/// back to the first (arg 2: the farthest move).
void MoveThroughTheStaffListOfProducts(benchmark::State& state) {
    const int products = static_cast<int>(state.range(0));
    webform::testing::TestBrowser browser(SiteWithOtherProducts(products));
    LogIn(browser);
    browser.Click("FramMenu1_IWImageFile5");
    // The products beside the one under test, ten a page.
    const int pages = (products + 1 + 9) / 10;
    const int far = state.range(1) == 2 ? pages : 2;
    if (pages < 2) state.SkipWithError("one page");
    for (auto _ : state) {
        browser.Click(far == pages ? "GrdAssociado_last" : "GrdAssociado_next", {}, "click",
                      "page:" + std::to_string(far));
        browser.Click("GrdAssociado_first", {}, "click", "page:1");
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(MoveThroughTheStaffListOfProducts)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMicrosecond);

// Staff sessions on the open list: the heap each keeps between requests.
void MemoryOfStaffSessionsOnTheList(benchmark::State& state) {
    Site& site = TheSite();
    SiteWithOtherProducts(static_cast<int>(state.range(0)));
    constexpr int kSessions = 100;
    for (auto _ : state) {
        const long before = KilobytesAfterEndingAll(site);
        const long heapBefore = HeapKilobytesInUse();
        for (int i = 0; i < kSessions; ++i) {
            webform::testing::TestBrowser browser(*site.application);
            LogIn(browser);
            browser.Click("FramMenu1_IWImageFile5");
            if (browser.Title() != "Cadastro de Empresas e Produtos") state.SkipWithError("list not shown");
        }
        malloc_trim(0);
        state.counters["KiB_heap_per_session"] =
            static_cast<double>(HeapKilobytesInUse() - heapBefore) / kSessions;
        state.counters["KiB_resident_per_session"] = static_cast<double>(ResidentKilobytes() - before) / kSessions;
    }
}
BENCHMARK(MemoryOfStaffSessionsOnTheList)->Arg(10)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

webform::Request PublicListRequest(const std::string& query) {
    webform::Request request;
    request.method = "GET";
    request.urlBase = "/velario/scripts/info_velario.dll";
    request.path = "/listafase1";
    request.query = query;
    request.host = "127.0.0.1:8080";
    request.remoteAddress = "127.0.0.1";
    return request;
}

QuestionnaireService& TheService() {
    static QuestionnaireService service;
    return service;
}

/// A page of the public list of declared products (arg 1: the first page; arg 2: the middle one).
void PublicListPage(benchmark::State& state) {
    const int products = static_cast<int>(state.range(0));
    SiteWithOtherProducts(products);
    const int page = state.range(1) == 2 ? std::max(1, products / 20 / 2) : 1;
    const webform::Request request = PublicListRequest("pagina=" + std::to_string(page));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const webform::Response response = TheService().Handle(request);
        if (response.status != 200) state.SkipWithError("not listed");
        bytes += response.body.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(PublicListPage)
    ->Args({10, 1})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMicrosecond);

// The public list as CSV, written as a host takes it in pieces: the whole time, the time to the first
// piece, and how far the heap grows above where it was while it is written.
void PublicListCsv(benchmark::State& state) {
    SiteWithOtherProducts(static_cast<int>(state.range(0)));
    const webform::Request request = PublicListRequest("formato=csv");
    double firstPieceMs = 0;
    long peakKiB = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long heapBefore = HeapKilobytesInUse();
        const auto start = std::chrono::steady_clock::now();
        webform::Response response = TheService().Handle(request);
        bool first = true;
        long peak = heapBefore;
        response.writeBody([&](std::string_view piece) {
            if (first) firstPieceMs = Milliseconds(std::chrono::steady_clock::now() - start).count();
            first = false;
            peak = std::max(peak, HeapKilobytesInUse());
            bytes += piece.size();
        });
        peakKiB = std::max(peakKiB, peak - heapBefore);
    }
    state.counters["first_piece_ms"] = firstPieceMs;
    state.counters["KiB_heap_peak_while_writing"] = static_cast<double>(peakKiB);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(PublicListCsv)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
