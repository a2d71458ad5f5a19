#include "data/SiteConnection.h"

#include <mutex>
#include <thread>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "data/Accounts.h"
#include "data/PasswordScrambling.h"
#include "data/Permissions.h"

namespace {

std::vector<std::string> ParametersOf(const ConfigurationSnapshot& file) {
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
    const auto file = SiteConfiguration::Snapshot();
    connection.SetConnectTimeout(static_cast<int>(site_settings::DatabaseConnectTimeout(*file).count()));
    connection.SetStatementTimeout(site_settings::StatementTimeout(*file));
    SiteAttachments()->SetCapacity(static_cast<std::size_t>(site_settings::DatabaseAttachments(*file)));
    return ParametersOf(*file);
}

std::shared_ptr<database::AttachmentPool> SiteAttachments() {
    // Its connections share it: one that outlives this static (a session released at exit) keeps it.
    static const auto pool = std::make_shared<database::AttachmentPool>(
        static_cast<std::size_t>(site_settings::DatabaseAttachments(*SiteConfiguration::Snapshot())));
    return pool;
}

void UseSiteConnection(database::Connection& connection) {
    connection.UsePool(SiteAttachments());
    connection.OnLogin = [&connection](std::vector<std::string>& params) { params = SiteLogin(connection); };
}

std::shared_future<void> WarmSiteLogIn() {
    static Warmer warmer;
    std::call_once(warmer.started, [] {
        std::promise<void> ending;
        warmer.ended = ending.get_future().share();
        warmer.thread = std::thread([ending = std::move(ending)]() mutable {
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
            ending.set_value();
        });
    });
    return warmer.ended;
}
