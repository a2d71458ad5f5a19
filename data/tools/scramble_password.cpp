// Writes the scrambled database password into a configuration file:
//   scramble-password <syst_conf_control.ini>
// The password is read from standard input (one line), never from the
// command line, so it stays out of the shell history and the process list.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/Text.h"
#include "data/PasswordScrambling.h"

namespace {

// The cast to unsigned char matters for accented bytes: std::tolower is undefined for a negative
// value other than EOF.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The carriage return counts as a blank so that "[Config]\r", read from a file with CRLF endings,
// still compares equal to "[config]".
constexpr std::string_view kBlanks = " \t\r";

}  // namespace

// Reads the file into memory, replaces or adds the password line, and writes the result beside the
// original, which stays in place until the rename. Returns 2 for wrong usage and 1 for a refused
// password or a failed write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: scramble-password <syst_conf_control.ini>  (a senha vem da entrada padrão)\n";
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    const std::string scrambled = ScrambleConfiguredPassword(password);
    // A line break in the value would split the Password line in two, so it is refused before any
    // file is touched.
    if (scrambled.find_first_of("\r\n") != std::string::npos) {
        std::cerr << "scramble-password: esta senha não pode ser gravada no arquivo\n";
        return 1;
    }

    const std::filesystem::path path = argv[1];
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    bool inConfig = false, written = false;
    // lines.size() doubles as "no end found yet", and is also the right place to insert when
    // [Config] is the last section.
    std::size_t configEnd = lines.size();
    bool sawConfig = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string text(platform::text::Trim(lines[i], kBlanks));
        if (!text.empty() && text.front() == '[') {
            // Only the first [Config] section sets the end. With "[Config]", "Database=x",
            // "[Other]" it becomes 2, so a new line goes in just before "[Other]".
            if (inConfig && configEnd == lines.size()) configEnd = i;
            inConfig = Lower(text) == "[config]";
            sawConfig = sawConfig || inConfig;
            continue;
        }
        const auto equals = text.find('=');
        // The search goes on after a match, so a repeated Password line is replaced too and no old
        // value stays behind in a [Config] section.
        if (inConfig && equals != std::string::npos &&
            Lower(std::string(platform::text::Trim(text.substr(0, equals), kBlanks))) == "password") {
            lines[i] = "Password=" + scrambled;
            written = true;
        }
    }
    if (!written) {
        if (!sawConfig) {
            lines.push_back("[Config]");
            // The end moves past the header just added, so the password lands under it.
            configEnd = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(configEnd), "Password=" + scrambled);
    }
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) out << line << '\n';
        if (!out) {
            std::cerr << "scramble-password: não foi possível gravar " << temporary << '\n';
            return 1;
        }
    }
    // Narrowed before the rename, so the file never appears under its final name with wider
    // permissions.
    std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::rename(temporary, path);
    return 0;
}
