// Prints the database a site's configuration names, as the site itself reads it:
//   database-settings <syst_conf_control.ini>
// three lines on standard output: the database (a file or host:path), the
// user and the unscrambled password. For the operator's scripts (backup,
// restore check, upgrade), which hand the password to Firebird's tools in
// ISC_PASSWORD and never on a command line.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "core/SiteConfiguration.h"
#include "data/SiteConnection.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: database-settings <syst_conf_control.ini>\n";
        return 2;
    }
    const std::filesystem::path file = std::filesystem::absolute(argv[1]);
    if (file.filename() != config_keys::kFileName || !std::filesystem::is_regular_file(file)) {
        std::cerr << "database-settings: " << file.string() << " não é um " << config_keys::kFileName << '\n';
        return 1;
    }
    SiteConfiguration::SetFolder(file.parent_path().string());

    std::string database, user, password;
    for (const std::string& parameter : SiteConnectionParameters()) {
        const auto take = [&](std::string_view name, std::string& value) {
            if (parameter.compare(0, name.size(), name) == 0) value = parameter.substr(name.size());
        };
        take("Database=", database);
        take("User_Name=", user);
        take("Password=", password);
    }
    // One value a line: a line break inside one would be read as the next.
    for (const std::string* value : {&database, &user, &password}) {
        if (value->find_first_of("\r\n") != std::string::npos) {
            std::cerr << "database-settings: um valor do banco de dados contém uma quebra de linha\n";
            return 1;
        }
    }
    std::cout << database << '\n' << user << '\n' << password << '\n';
    return std::cout.flush() ? 0 : 1;
}
