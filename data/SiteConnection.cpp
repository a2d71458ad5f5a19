/*
 * Sets up database connections from the site's configuration. UseSiteConnection gives a connection
 * the shared attachment pool and an OnLogin handler; the handler calls SiteLogin, which reads the
 * current configuration snapshot at each login, so a changed setting takes effect from the next
 * login on. SiteDatabaseAnswers uses a connection with short limits for the health check, and
 * WarmSiteLogIn runs a log-in's queries once on a thread of its own.
 */
#include "data/SiteConnection.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "data/Accounts.h"
#include "data/PasswordScrambling.h"
#include "data/Permissions.h"
#include "database/Executor.h"
#include "common/KeptToTheEnd.h"

namespace {

std::vector<std::string> ParametersOf(const ConfigurationSnapshot& file) {
    // Each key falls back to the default given beside it when the configuration lacks it.
    const auto read = [&](const char* key, const std::string& defaultValue) {
        return file.Read(config_keys::kSection, key, defaultValue);
    };
    return {
        "DriverName=Interbase",
        "Database=" + read("BD", SiteConfiguration::Folder() + "/certificacao.fdb"),
        "User_Name=" + read("Usuario", "SYSDBA"),
        "Password=" + UnscrambleConfiguredPassword(read("Password", "")),
        "ServerCharSet=ISO8859_1",
        "SQLDialect=3",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "Interbase TransIsolation=ReadCommited",
        "Trim Char=False",
    };
}

/// The warm-up's thread, joined when the library goes.
struct Warmer {
    // Destroying a std::thread that is still joinable terminates the process, so the exit waits
    // for the warm-up's queries to end.
    ~Warmer() {
        if (thread.joinable()) thread.join();
    }
    std::once_flag started;
    std::shared_future<void> ended;
    std::thread thread;
};

}  // namespace

std::vector<std::string> SiteConnectionParameters() { return ParametersOf(*SiteConfiguration::Snapshot()); }

std::vector<std::string> SiteLogin(database::Connection& connection) {
    // One snapshot serves the timeouts, the pool's capacity and the parameters, so a login never
    // mixes two states of the configuration.
    const auto file = SiteConfiguration::Snapshot();
    connection.SetConnectTimeout(static_cast<int>(site_settings::DatabaseConnectTimeout(*file).count()));
    connection.SetStatementTimeout(site_settings::StatementTimeout(*file));
    // The pool was created with the capacity configured at its first use; setting it at each login
    // carries later changes over.
    SiteAttachments()->SetCapacity(static_cast<std::size_t>(site_settings::DatabaseAttachments(*file)));
    return ParametersOf(*file);
}

std::shared_ptr<database::AttachmentPool> SiteAttachments() {
    // Its connections share it: one that outlives this static (a session released at exit) keeps it.
    static const auto pool = std::make_shared<database::AttachmentPool>(
        static_cast<std::size_t>(site_settings::DatabaseAttachments(*SiteConfiguration::Snapshot())));
    // Never destroyed, like the registry's other readers that the library's statics could outlive.
    [[maybe_unused]] static const auto* gauges =
        platform::KeptToTheEnd(new std::vector<platform::metrics::GaugeRegistration>(
            database::AttachmentPool::ShowInMetrics(pool)));
    return pool;
}

void UseSiteConnection(database::Connection& connection) {
    connection.UsePool(SiteAttachments());
    // The handler refers to the connection itself, so the connection must not move to another
    // address while the handler is installed.
    connection.OnLogin = [&connection](std::vector<std::string>& params) { params = SiteLogin(connection); };
}

void UseSiteConnection(database::Connection& connection, std::chrono::seconds limit) {
    connection.UsePool(SiteAttachments());
    connection.OnLogin = [&connection, limit](std::vector<std::string>& params) {
        // Comes first because it sets both timeouts from the configuration; limits set before it
        // would be overwritten.
        params = SiteLogin(connection);
        // Within the configuration's own bounds, which SiteLogin has just set (0: none).
        const auto within = [](auto configured, auto cap) {
            // A configured 0 means no limit, and a plain minimum would keep it. With a cap of 1
            // second, a configured 10 becomes 1 and a configured 0 also becomes 1.
            return configured.count() > 0 ? std::min<decltype(cap)>(configured, cap) : cap;
        };
        connection.SetConnectTimeout(
            static_cast<int>(within(std::chrono::seconds(connection.ConnectTimeout()), limit).count()));
        connection.SetStatementTimeout(
            within(connection.StatementTimeout(), std::chrono::milliseconds(limit)));
    };
}

bool SiteDatabaseAnswers(std::string& why) {
    // The last known state, shared by all callers, so that only a change of state is logged: three
    // failures and then a success give one warning and one information line. It starts as true, so
    // a first success logs nothing.
    static std::atomic<bool> answered{true};
    try {
        database::Connection connection;
        UseSiteConnection(connection, std::chrono::seconds(1));
        database::Executor::ReadOnly(connection).Execute("select 1 from RDB$DATABASE");
        if (!answered.exchange(true)) site::LogInfo("o banco de dados voltou a responder");
        return true;
    } catch (const std::exception& error) {
        if (answered.exchange(false))
            site::LogWarning(std::string("o banco de dados não respondeu à verificação de saúde: ") +
                             error.what());
        // The caller gets a fixed text; the error's own message goes only to the log.
        why = "banco de dados indisponível";
        return false;
    }
}

std::shared_future<void> WarmSiteLogIn() {
    static Warmer warmer;
    // The thread starts once, at the first call; each call gets the same shared future.
    std::call_once(warmer.started, [] {
        std::promise<void> ending;
        // The future is taken before the promise moves into the thread.
        warmer.ended = ending.get_future().share();
        warmer.thread = std::thread([ending = std::move(ending)]() mutable {
            // An exception leaving a thread's function would terminate the process. A failed
            // warm-up is only logged, and the log-in queries can still run later on their own
            // connections.
            try {
                database::Connection connection;
                UseSiteConnection(connection);
                // A login no account has: what a log-in asks, without an answer.
                FindAccountByLogin(connection, "");
                FirstGroupOf(connection, 0);
                GrantedPermissions(connection, 0, site_settings::TipoVersao());
            } catch (const std::exception& error) {
                site::LogWarning(std::string("o banco de dados não pôde ser preparado para o primeiro login: ") +
                                 error.what());
            }
            // Set after a failure as well, so whoever waits on the future is released; the future
            // tells that the warm-up has ended, not that it succeeded.
            ending.set_value();
        });
    });
    return warmer.ended;
}
