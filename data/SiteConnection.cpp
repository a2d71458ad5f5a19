#include "data/SiteConnection.h"

#include "core/SiteConfiguration.h"
#include "data/PasswordScrambling.h"

std::vector<std::string> SiteConnectionParameters() {
    const auto file = SiteConfiguration::Snapshot();
    const auto read = [&](const char* key, const std::string& defaultValue) {
        return file->Read(config_keys::kSection, key, defaultValue);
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

std::vector<std::string> SiteLogin(database::Connection& connection) {
    connection.SetConnectTimeout(static_cast<int>(site_settings::DatabaseConnectTimeout().count()));
    connection.SetStatementTimeout(site_settings::StatementTimeout());
    return SiteConnectionParameters();
}

void UseSiteConnection(database::Connection& connection) {
    connection.OnLogin = [&connection](std::vector<std::string>& params) { params = SiteLogin(connection); };
}
