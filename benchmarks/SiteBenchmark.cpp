// How fast the site answers in-process (no HTTP): a new session, a log-in
// onto the main menu, a move through the menu frame; and what a session costs
// in memory. Run: build/benchmarks/site_benchmark
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "app/SiteApplication.h"
#include "core/SiteConfiguration.h"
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

void NewSessionOnTheLoginPage(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) {
        webform::testing::TestBrowser browser(*site.application);
        browser.Open();
        benchmark::DoNotOptimize(browser.Html().size());
        site.application->Sessions().Remove(site.application->Sessions().Find(browser.SessionId()),
                                            "ao fim da medida");
    }
}
BENCHMARK(NewSessionOnTheLoginPage)->Unit(benchmark::kMicrosecond);

void LogInOntoTheMainMenu(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) {
        webform::testing::TestBrowser browser(*site.application);
        LogIn(browser);
        if (browser.Title() != "Certificação TAVO-KEM - Menu Principal") state.SkipWithError("login failed");
        site.application->Sessions().Remove(site.application->Sessions().Find(browser.SessionId()),
                                            "ao fim da medida");
    }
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

void MemoryOfLoggedInSessions(benchmark::State& state) {
    Site& site = TheSite();
    const int sessions = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const long before = ResidentKilobytes();
        std::vector<std::unique_ptr<webform::testing::TestBrowser>> browsers;
        for (int i = 0; i < sessions; ++i) {
            browsers.push_back(std::make_unique<webform::testing::TestBrowser>(*site.application));
            LogIn(*browsers.back());
        }
        state.counters["KiB_per_session"] = static_cast<double>(ResidentKilobytes() - before) / sessions;
        site.application->Sessions().EndAll();
    }
}
BENCHMARK(MemoryOfLoggedInSessions)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
