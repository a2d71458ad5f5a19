#include "core/SiteConfiguration.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

constexpr std::size_t kMaximumValueLength = 2047;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) != 0 && info.dli_fname != nullptr) {
        auto folder = std::filesystem::absolute(info.dli_fname).parent_path();
        return folder.string();
    }
    return std::filesystem::current_path().string();
}

}  // namespace

std::string ConfigurationFile::ReadString(const std::string& section, const std::string& key,
                                          const std::string& defaultValue) const {
    std::ifstream in(path_);
    if (!in) return defaultValue;
    bool inSection = false;
    std::string line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        // Editors on Windows may start the file with a UTF-8 byte-order mark.
        if (firstLine && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, sizeof kByteOrderMark - 1);
        firstLine = false;
        const std::string text = Trim(line);
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            inSection = close != std::string::npos && EqualsIgnoringCase(Trim(text.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos || !EqualsIgnoringCase(Trim(text.substr(0, equals)), key)) continue;
        std::string value = Unquote(Trim(text.substr(equals + 1)));
        if (value.size() > kMaximumValueLength) value.resize(kMaximumValueLength);
        return value;
    }
    return defaultValue;
}

std::mutex SiteConfiguration::mutex_;
std::shared_ptr<const SiteValues> SiteConfiguration::values_ = std::make_shared<const SiteValues>();
std::string SiteConfiguration::folder_;

void SiteConfiguration::Load() {
    auto values = std::make_shared<SiteValues>();
    values->file = std::make_shared<const ConfigurationFile>(
        (std::filesystem::path(Folder()) / config_keys::kFileName).string());
    const auto read = [&](const char* key, const char* defaultValue) {
        return values->file->ReadString(config_keys::kSection, key, defaultValue);
    };
    values->Sistema = "6";
    values->Empresa = read("Empresa", "1");
    values->EmailPrincipal = read("EmailPrincipal", "certificacao@tavorium.org.br");
    values->smtp = read("smtp", "localhost");
    values->UsuarioEmail = read("UsuarioEmail", "");
    values->SenhaEmail = read("SenhaEmail", "");
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
}

std::shared_ptr<const SiteValues> SiteConfiguration::Values() {
    std::lock_guard lock(mutex_);
    return values_;
}

std::string SiteConfiguration::Read(const std::string& key, const std::string& defaultValue) {
    auto file = Values()->file;
    if (!file)
        file = std::make_shared<const ConfigurationFile>(
            (std::filesystem::path(Folder()) / config_keys::kFileName).string());
    return file->ReadString(config_keys::kSection, key, defaultValue);
}

std::string SiteConfiguration::Folder() {
    {
        std::lock_guard lock(mutex_);
        if (!folder_.empty()) return folder_;
    }
    return LibraryFolder();
}

void SiteConfiguration::SetFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    folder_ = folder;
}

namespace site_settings {

namespace {
int ReadSeconds(const char* key, int defaultValue) {
    const std::string text = SiteConfiguration::Read(key, std::to_string(defaultValue));
    try {
        const int value = std::stoi(text);
        return value > 0 ? value : defaultValue;
    } catch (const std::exception&) {
        return defaultValue;
    }
}
}  // namespace

std::string HomePage() { return SiteConfiguration::Read("SiteSociedade", "https://www.tavorium.org.br/"); }

std::string RequirementsManual() {
    return SiteConfiguration::Read("ManualRequisitos",
                                   "https://www.tavorium.org.br/certificacao/manual_requisitos.pdf");
}

std::string PublicListServer() {
    return SiteConfiguration::Read("ServidorListaPublica", "https://www.tavorium.org.br");
}

std::string QuestionnaireBase() {
    return SiteConfiguration::Read("BaseQuestionario", "http://localhost/tavo/scripts/info_velario.dll/");
}

std::string InitialPassword() { return SiteConfiguration::Read("SenhaInicialUsuarios", ""); }

int DatabaseConnectTimeoutSeconds() { return ReadSeconds("TempoLimiteConexaoBD", 10); }

int StatementTimeoutSeconds() { return ReadSeconds("TempoLimiteConsultaBD", 15); }

int MailTimeoutSeconds() { return ReadSeconds("TempoLimiteEmail", 10); }

}  // namespace site_settings
