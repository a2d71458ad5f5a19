/*
 * Finds, reads and caches the site's configuration file and turns its text into typed settings.
 * Load() publishes a SiteValues object that holds both fixed values and the ConfigurationFile they
 * came from; later reads go through that file, which parses again when its status differs or its
 * last change was too recent to trust. So settings read by key follow edits to the file, while the
 * fields of SiteValues stay as they were at the last Load(). Snapshots and values are immutable
 * and shared, so a caller can go on using one while another replaces it.
 */
#include "core/SiteConfiguration.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/Text.h"
#include "core/SiteErrors.h"

namespace {

// File times come from a coarse clock (a tick of the kernel, whole seconds
// on some file systems): a change this soon after the last one may leave
// them as they were.
constexpr auto kTimeResolution = std::chrono::milliseconds(100);
constexpr auto kWholeSecondResolution = std::chrono::seconds(2);

std::chrono::system_clock::time_point TimePoint(const timespec& time) {
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

std::string LibraryFolder() {
    Dl_info info{};
    // The address of a function in this module leads dladdr to the binary that contains it, so the
    // folder is that of the library and not of the process that loaded it. The working directory
    // is only the fallback.
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) != 0 && info.dli_fname != nullptr) {
        auto folder = std::filesystem::absolute(info.dli_fname).parent_path();
        return folder.string();
    }
    return std::filesystem::current_path().string();
}

}  // namespace

// Size and modification time alone could miss an edit: the inode shows a file replaced by a
// rename, and the change time moves even when a tool restores the modification time.
bool ConfigurationFile::Status::operator==(const Status& other) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
}

std::shared_ptr<const ConfigurationSnapshot> ConfigurationFile::Snapshot() const {
    Status now;
    struct stat info {};
    // The status is taken before the text is read. If the file changes in between, the stored
    // status is the older one and the next call reads again; the other order could keep old text
    // under a new status.
    if (::stat(path_.c_str(), &info) == 0) {
        now = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    std::lock_guard lock(mutex_);
    if (snapshot_ && settled_ && now == status_) return snapshot_;

    std::string text;
    // A missing or unreadable file parses as empty text, so lookups give their defaults instead of
    // failing.
    if (now.exists) {
        std::ifstream in(path_, std::ios::binary);
        if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    snapshot_ = std::make_shared<const ConfigurationSnapshot>(ConfigurationSnapshot::Parse(text));
    status_ = now;
    const bool wholeSeconds = now.modified.tv_nsec == 0 && now.changed.tv_nsec == 0;
    const auto lastChange = std::max(TimePoint(now.modified), TimePoint(now.changed));
    // With fine time stamps, a file changed 50 ms ago is not settled, and the next call reads it
    // again even if its status looks the same; after 150 ms the cached text is kept. Stamps
    // without a fraction need more than two seconds. A time in the future also counts as not
    // settled.
    settled_ = std::chrono::system_clock::now() - lastChange > (wholeSeconds ? kWholeSecondResolution : kTimeResolution);
    return snapshot_;
}

// Guards values_ and folder_. It is not recursive, so code that holds it must not call Values() or
// Folder().
std::mutex SiteConfiguration::mutex_;
// Starts as an empty object rather than null, so that Values()->file can be tested before the
// first Load().
std::shared_ptr<const SiteValues> SiteConfiguration::values_ = std::make_shared<const SiteValues>();
std::string SiteConfiguration::folder_;

namespace {

using platform::text::WholeNumber;

std::string ReadConfig(const ConfigurationSnapshot& config, const char* key,
                       const std::string& defaultValue) {
    return config.Read(config_keys::kSection, key, defaultValue);
}

int WholeSetting(const ConfigurationSnapshot& config, const char* key, int defaultValue) {
    const std::string text = ReadConfig(config, key, std::to_string(defaultValue));
    const std::optional<int> value = WholeNumber(text);
    // Unlike the two helpers below, text that is not a whole number is an error here. A missing
    // key passes, since the default makes the trip through text.
    if (!value) throw site::InvalidSetting(key, text);
    return *value;
}

/// A positive whole number, or its default for anything else: a time limit never fails its operation.
int PositiveSetting(const ConfigurationSnapshot& config, const char* key, int defaultValue) {
    const std::optional<int> value = WholeNumber(ReadConfig(config, key, std::to_string(defaultValue)));
    return value && *value > 0 ? *value : defaultValue;
}

/// A whole number from 0, or its default for anything else.
int CountSetting(const ConfigurationSnapshot& config, const char* key, int defaultValue) {
    const std::optional<int> value = WholeNumber(ReadConfig(config, key, std::to_string(defaultValue)));
    return value && *value >= 0 ? *value : defaultValue;
}

/// The limits on failures of one kind: its keys end in `kind` ("PorLogin", "PorEndereco").
FailureLimits FailureSettings(const ConfigurationSnapshot& config, const std::string& kind,
                              const FailureLimits& defaults) {
    using std::chrono::duration_cast;
    // The default is cut to whole seconds, so 1500 ms would become 1 s. Key and kind are joined
    // into one name, such as EsperaInicialPorLogin.
    const auto seconds = [&](const char* key, std::chrono::milliseconds value) {
        const int whole = static_cast<int>(duration_cast<std::chrono::seconds>(value).count());
        return std::chrono::milliseconds(
            std::chrono::seconds(PositiveSetting(config, (key + kind).c_str(), whole)));
    };
    FailureLimits limits;
    limits.freeFailures = CountSetting(config, ("FalhasLivres" + kind).c_str(), defaults.freeFailures);
    limits.firstDelay = seconds("EsperaInicial", defaults.firstDelay);
    // The longest delay is never below the first: with 60 s as EsperaInicial and 30 s as
    // EsperaMaxima, both become 60 s.
    limits.longestDelay = std::max(limits.firstDelay, seconds("EsperaMaxima", defaults.longestDelay));
    const int minutes = static_cast<int>(duration_cast<std::chrono::minutes>(defaults.memory).count());
    limits.memory = std::chrono::minutes(PositiveSetting(config, ("MemoriaFalhas" + kind).c_str(), minutes));
    return limits;
}

}  // namespace

// A bad Empresa does not stop the object from being built; the number stays empty and the error
// comes when Empresa() is called. Since empresaNumber_ is computed from empresa_, the class must
// declare empresa_ first.
SiteValues::SiteValues(std::shared_ptr<const ConfigurationFile> file, const ConfigurationSnapshot& snapshot)
    : file(std::move(file)),
      EmailPrincipal(ReadConfig(snapshot, "EmailPrincipal", "certificacao@tavorium.org.br")),
      smtp(ReadConfig(snapshot, "smtp", "localhost")),
      UsuarioEmail(ReadConfig(snapshot, "UsuarioEmail", "")),
      SenhaEmail(ReadConfig(snapshot, "SenhaEmail", "")),
      SegurancaEmail(ReadConfig(snapshot, "SegurancaEmail", "")),
      CertificadoCAEmail(ReadConfig(snapshot, "CertificadoCAEmail", "")),
      empresa_(ReadConfig(snapshot, "Empresa", "1")),
      empresaNumber_(WholeNumber(empresa_)) {}

int SiteValues::Empresa() const {
    if (!empresaNumber_) throw site::InvalidSetting("Empresa", empresa_);
    return *empresaNumber_;
}

std::shared_ptr<const ConfigurationSnapshot> SiteConfiguration::Load() {
    const std::string path = (std::filesystem::path(Folder()) / config_keys::kFileName).string();
    // The same file keeps its parsed text while it does not change.
    std::shared_ptr<const ConfigurationFile> file = Values()->file;
    // A folder changed by SetFolder() gives another path, and with it a new file object with an
    // empty cache.
    if (!file || file->Path() != path) file = std::make_shared<const ConfigurationFile>(path);
    // The snapshot must be taken before the next statement moves the file pointer away.
    const auto snapshot = file->Snapshot();
    auto values = std::make_shared<const SiteValues>(std::move(file), *snapshot);
    // Locked only for the exchange: Folder() and Values() above take the same mutex, and the file
    // is read without holding it.
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    return snapshot;
}

std::shared_ptr<const SiteValues> SiteConfiguration::Values() {
    std::lock_guard lock(mutex_);
    return values_;
}

std::string SiteConfiguration::Read(const std::string& key, const std::string& defaultValue) {
    return Snapshot()->Read(config_keys::kSection, key, defaultValue);
}

std::shared_ptr<const ConfigurationSnapshot> SiteConfiguration::Snapshot() {
    // Once loaded, the file object keeps its path, so a later SetFolder() has no effect here until
    // the next Load(). Before the first Load(), a temporary file object reads and parses the text
    // on each call.
    if (auto file = Values()->file) return file->Snapshot();
    return ConfigurationFile((std::filesystem::path(Folder()) / config_keys::kFileName).string()).Snapshot();
}

std::string SiteConfiguration::Folder() {
    {
        // The block releases the lock before the library's folder is looked up. An empty folder_
        // means that none was set.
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

std::string HomePage() {
    return SiteConfiguration::Read("SiteSociedade", "https://www.tavorium.org.br/");
}

std::string RequirementsManual(const ConfigurationSnapshot& config) {
    return ReadConfig(config, "ManualRequisitos",
                      "https://www.tavorium.org.br/certificacao/manual_requisitos.pdf");
}

std::string PublicListServer(const ConfigurationSnapshot& config) {
    return ReadConfig(config, "ServidorListaPublica", "https://www.tavorium.org.br");
}

std::string QuestionnaireBase() {
    return SiteConfiguration::Read("BaseQuestionario", "http://localhost/tavo/scripts/info_velario.dll/");
}

std::string InitialPassword() { return SiteConfiguration::Read("SenhaInicialUsuarios", ""); }

int TipoVersao() {
    // Throws site::InvalidSetting when the text is not a whole number; zero and negative numbers
    // pass.
    return WholeSetting(*SiteConfiguration::Snapshot(), "TipoVersao", 1);
}

// Takes a snapshot of its own. Code that needs several settings from the same reading of the file
// should take one snapshot and use the overloads with a config parameter.
std::chrono::seconds DatabaseConnectTimeout() { return DatabaseConnectTimeout(*SiteConfiguration::Snapshot()); }

std::chrono::seconds DatabaseConnectTimeout(const ConfigurationSnapshot& config) {
    return std::chrono::seconds(PositiveSetting(config, "TempoLimiteConexaoBD", 10));
}

std::chrono::seconds StatementTimeout() { return StatementTimeout(*SiteConfiguration::Snapshot()); }

std::chrono::seconds StatementTimeout(const ConfigurationSnapshot& config) {
    return std::chrono::seconds(PositiveSetting(config, "TempoLimiteConsultaBD", 15));
}

int DatabaseAttachments(const ConfigurationSnapshot& config) { return PositiveSetting(config, "AnexosBD", 64); }

std::chrono::seconds MailTimeout() {
    return MailTimeout(*SiteConfiguration::Snapshot());
}

std::chrono::seconds MailTimeout(const ConfigurationSnapshot& config) {
    return std::chrono::seconds(PositiveSetting(config, "TempoLimiteEmail", 10));
}

std::chrono::minutes AccessTokenValidity() {
    return std::chrono::minutes(
        PositiveSetting(*SiteConfiguration::Snapshot(), "ValidadeAcessoMinutos", 120));
}

SiteLimits Limits() {
    // The temporary pointer keeps the snapshot alive until the call returns, so all the limits
    // come from one reading.
    return Limits(*SiteConfiguration::Snapshot());
}

SiteLimits Limits(const ConfigurationSnapshot& config) {
    // A default-constructed SiteLimits supplies the fallback for each limit, so the defaults are
    // changed in that type, not here.
    const SiteLimits defaults;
    SiteLimits limits;
    limits.perLogin = FailureSettings(config, "PorLogin", defaults.perLogin);
    limits.perAddress = FailureSettings(config, "PorEndereco", defaults.perAddress);
    // Zero does not switch off this limit or those below: like a negative number, it brings back
    // the default. Only the count of free failures accepts 0.
    limits.mailsPerAddress = PositiveSetting(config, "EmailsPorHoraPorEndereco", defaults.mailsPerAddress);
    limits.mailsPerRecipient =
        PositiveSetting(config, "EmailsPorHoraPorDestinatario", defaults.mailsPerRecipient);
    limits.mailsPerAccount = PositiveSetting(config, "EmailsPorHoraPorConta", defaults.mailsPerAccount);
    limits.lookupsPerAddress =
        PositiveSetting(config, "ConsultasPorHoraPorEndereco", defaults.lookupsPerAddress);
    limits.lookupsPerBrowser =
        PositiveSetting(config, "ConsultasPorHoraPorNavegador", defaults.lookupsPerBrowser);
    // A negative setting is replaced before the cast, which would otherwise turn it into a huge
    // count.
    limits.sessionsWithoutLogin = static_cast<std::size_t>(
        PositiveSetting(config, "SessoesSemLogin", static_cast<int>(defaults.sessionsWithoutLogin)));
    limits.sessionsWithoutLoginPerAddress = static_cast<std::size_t>(PositiveSetting(
        config, "SessoesSemLoginPorEndereco", static_cast<int>(defaults.sessionsWithoutLoginPerAddress)));
    return limits;
}

}  // namespace site_settings
