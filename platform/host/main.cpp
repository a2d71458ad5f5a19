// webhost: serves the site's extension library over HTTP until SIGTERM or SIGINT, then drains and stops.

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Log.h"
#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostSettings.h"
#include "platform/host/WebHost.h"

namespace {

constexpr const char* kLogSource = "webhost";

// Standard error itself becomes the file, so the library's lines, written the
// same way from inside this process, land in it too.
void RedirectStandardErrorTo(const std::string& path) {
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (file < 0)
        throw std::runtime_error(
            fmt::format("cannot open the log file '{}': {}", path, std::strerror(errno)));
    const bool redirected = dup2(file, STDERR_FILENO) >= 0;
    const int error = errno;
    close(file);
    if (!redirected)
        throw std::runtime_error(fmt::format("cannot write the log to '{}': {}", path, std::strerror(error)));
}

// Each connection is a file descriptor; the usual soft limit of 1024 is far below the connection cap.
void RaiseOpenFileLimit(const host::HostSettings& settings) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // The library's database connections and files need some too.
    constexpr rlim_t kOtherFiles = 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < settings.maxConnections + kOtherFiles)
        platform::log::Warning(
            kLogSource, fmt::format("o limite de {} arquivos abertos fica abaixo de --max-connections {}",
                                    limit.rlim_cur, settings.maxConnections));
}

// The lines are written unbuffered; a log file also gets them onto the disk before the process ends.
void FlushLog() {
    std::cout.flush();
    fsync(STDERR_FILENO);
}

std::string StartLine(const host::HostSettings& settings, const host::WebHost& webHost,
                      const host::ExtensionLibrary& library) {
    return fmt::format("Site em {} (endereço {}, porta {}, base {}), biblioteca {}: {}", webHost.SiteUrl(),
                       settings.address, webHost.Port(), settings.urlBase.empty() ? "/" : settings.urlBase,
                       library.Path(), library.Description());
}

}  // namespace

int main(int argc, char** argv) {
    host::HostSettings settings;
    try {
        settings = host::HostSettings::FromCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        platform::log::Error(kLogSource, fmt::format("{} (webhost --help lists the options)", error.what()));
        return 2;
    }
    if (settings.helpRequested) {
        std::cout << host::HostSettings::Usage();
        return 0;
    }
    if (!settings.logPath.empty()) {
        try {
            RedirectStandardErrorTo(settings.logPath);
        } catch (const std::runtime_error& error) {
            platform::log::Error(kLogSource, fmt::format("não foi possível iniciar: {}", error.what()));
            return 1;
        }
    }

    // Blocked before any thread starts, so every thread inherits the mask
    // and only sigwait below sees the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-answer must fail that write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    RaiseOpenFileLimit(settings);

    // The libraries are made first, so that they are unloaded after the host stopped.
    std::unique_ptr<host::ExtensionLibrary> library;
    std::vector<std::unique_ptr<host::ExtensionLibrary>> moreLibraries;
    std::unique_ptr<host::WebHost> webHost;
    try {
        library = std::make_unique<host::ExtensionLibrary>(settings.libraryPath);
        std::vector<const host::ExtensionLibrary*> more;
        for (const host::HostSettings::Mount& mount : settings.moreLibraries) {
            moreLibraries.push_back(std::make_unique<host::ExtensionLibrary>(mount.libraryPath));
            more.push_back(moreLibraries.back().get());
        }
        webHost = std::make_unique<host::WebHost>(settings, *library, more);
    } catch (const std::exception& error) {
        platform::log::Error(kLogSource, fmt::format("não foi possível iniciar: {}", error.what()));
        return 1;
    }
    platform::log::Info(kLogSource, StartLine(settings, *webHost, *library));
    for (std::size_t index = 0; index < moreLibraries.size(); ++index)
        platform::log::Info(
            kLogSource, fmt::format("também em {}: biblioteca {}: {}", settings.moreLibraries[index].urlBase,
                                    moreLibraries[index]->Path(), moreLibraries[index]->Description()));
    if (webHost->MetricsPort() != 0)
        platform::log::Info(kLogSource,
                            fmt::format("métricas em {}, saúde em /health", webHost->MetricsUrl()));
    // Scripts and tests wait for this line to know where the site is.
    std::cout << "Site em " << webHost->SiteUrl() << std::endl;
    if (webHost->MetricsPort() != 0) std::cout << "Métricas em " << webHost->MetricsUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    platform::log::Info(kLogSource,
                        fmt::format("{} recebido: drenando por até {} s (sessões novas recebem 503)",
                                    received == SIGINT ? "SIGINT" : "SIGTERM", settings.drainSeconds));
    const host::WebHost::Drained drained = webHost->Drain(std::chrono::seconds(settings.drainSeconds));
    if (!drained.librariesIdle) {
        // Unloading a library that still runs would pull the code from under it.
        platform::log::Error(kLogSource,
                             fmt::format("parado ({} pedidos cortados); uma chamada de biblioteca não "
                                         "terminou: saindo sem descarregar as bibliotecas",
                                         drained.cut));
        FlushLog();
        std::_Exit(1);
    }
    webHost.reset();
    for (const auto& more : moreLibraries) more->Terminate();
    library->Terminate();
    platform::log::Info(kLogSource, fmt::format("parado ({} pedidos cortados)", drained.cut));
    FlushLog();
    return 0;
}
