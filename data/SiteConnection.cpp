#include "data/SiteConnection.h"

#include "core/SiteConfiguration.h"
#include "data/PasswordScrambling.h"

std::vector<std::string> SiteConnectionParameters() {
    return {
        "DriverName=Interbase",
        "Database=" + SiteConfiguration::Read("BD", SiteConfiguration::Folder() + "/certificacao.fdb"),
        "User_Name=" + SiteConfiguration::Read("Usuario", "SYSDBA"),
        "Password=" + UnscrambleConfiguredPassword(SiteConfiguration::Read("Password", "")),
        "ServerCharSet=ISO8859_1",
        "SQLDialect=3",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "Interbase TransIsolation=ReadCommited",
        "Trim Char=False",
    };
}
