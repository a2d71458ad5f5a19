#pragma once

#include <sys/stat.h>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ConfigurationSnapshot.h"

/// The site's configuration file (see ConfigurationSnapshot for its rules).
/// Every read sees the file as it is at that moment: the parsed file is kept
/// and parsed again once the file's status (inode, size, times) changes.
class ConfigurationFile {
public:
    explicit ConfigurationFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    /// The file as it is now; empty when it is missing. Never throws.
    std::shared_ptr<const ConfigurationSnapshot> Snapshot() const;

private:
    struct Status {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const Status& other) const;
    };

    std::string path_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const ConfigurationSnapshot> snapshot_;
    mutable Status status_;
    // False while the file was changed too recently for its times to tell a
    // later change of the same size apart.
    mutable bool settled_ = false;
};

/// The system number: the value of every SISTEMA column the site writes or filters on. Never read from
/// the file.
inline constexpr int kSistema = 6;

/// The process-wide values published when a login page is created: the one source of the company number
/// and of the mail settings for every session. Immutable once published, so a reader holds one
/// consistent set.
class SiteValues {
  public:
    SiteValues() = default;
    /// The values of that reading of the file.
    SiteValues(std::shared_ptr<const ConfigurationFile> file, const ConfigurationSnapshot& snapshot);

    std::shared_ptr<const ConfigurationFile> file;
    std::string EmailPrincipal;
    std::string smtp;
    std::string UsuarioEmail;
    std::string SenhaEmail;
    /// How mail reaches its server (SegurancaEmail) and the CAs its certificate must chain to
    /// (CertificadoCAEmail), as written; services/SiteMail.h reads them with smtp.
    std::string SegurancaEmail;
    std::string CertificadoCAEmail;

    /// The company number (key Empresa, default 1). Throws site::InvalidSetting when the file's value is
    /// not a whole number: the operation that needs it fails, nothing is checked at the load.
    int Empresa() const;

  private:
    std::string empresa_ = "1";
    std::optional<int> empresaNumber_ = 1;
};

/// Keys of section "Config" and their defaults.
namespace config_keys {
inline constexpr const char* kSection = "Config";
inline constexpr const char* kFileName = "syst_conf_control.ini";
}  // namespace config_keys

/// Access to `syst_conf_control.ini` in the library's folder and to the
/// process-wide values. Replacement publishes a new snapshot; readers keep
/// the one they took until they drop it.
class SiteConfiguration {
public:
    /// Opens the file of the library's folder and publishes new process-wide
    /// values (Empresa, EmailPrincipal and the mail settings).
    /// Returns the file as it read it, for the caller's other keys.
    static std::shared_ptr<const ConfigurationSnapshot> Load();

    /// The values published last; the defaults before the first Load().
    static std::shared_ptr<const SiteValues> Values();

    /// A key of section "Config" read from the file now (through the open
    /// configuration; before the first Load(), from the folder's file).
    static std::string Read(const std::string& key, const std::string& defaultValue);

    /// The file as it is now, for a use that reads several keys of section
    /// "Config" at once.
    static std::shared_ptr<const ConfigurationSnapshot> Snapshot();

    /// The folder that holds the configuration file: the library's own
    /// folder unless a test or the host chose another.
    static std::string Folder();
    static void SetFolder(const std::string& folder);

private:
    static std::mutex mutex_;
    static std::shared_ptr<const SiteValues> values_;
    static std::string folder_;
};

/// The limits on failed log-ins under one key (an account, a client address): the failures free of any
/// wait, the wait after the first failure past them (doubling with each further one up to the longest),
/// and how long after its last failure a key's failures are forgotten.
struct FailureLimits {
    int freeFailures = 3;
    std::chrono::milliseconds firstDelay{std::chrono::seconds(1)};
    std::chrono::milliseconds longestDelay{std::chrono::seconds(10)};
    std::chrono::milliseconds memory{std::chrono::minutes(15)};
};

/// What one visitor may have the site do: guess logins, look accounts up, have mail sent, hold sessions
/// without a log-in. Every key of section "Config" takes its default for a value that is no whole
/// number in its range, so a limit never fails its operation.
struct SiteLimits {
    /// FalhasLivresPorLogin, EsperaInicialPorLogin, EsperaMaximaPorLogin (seconds), MemoriaFalhasPorLogin
    /// (minutes): per account, counted in the database.
    FailureLimits perLogin{};
    /// The same keys ending in PorEndereco: per client address, counted in each host's memory.
    FailureLimits perAddress{.freeFailures = 10};
    /// EmailsPorHoraPorEndereco, EmailsPorHoraPorDestinatario, EmailsPorHoraPorConta.
    int mailsPerAddress = 10;
    int mailsPerRecipient = 3;
    int mailsPerAccount = 3;
    /// ConsultasPorHoraPorEndereco, ConsultasPorHoraPorNavegador: look-ups of the password e-mail page.
    int lookupsPerAddress = 20;
    int lookupsPerBrowser = 10;
    /// SessoesSemLogin, SessoesSemLoginPorEndereco.
    std::size_t sessionsWithoutLogin = 5000;
    std::size_t sessionsWithoutLoginPerAddress = 64;
};

/// Deployment settings of section "Config" read from the file at each use, typed, each with its default
/// in one place. The forms taking a snapshot serve a use that reads several keys.
namespace site_settings {
/// Public home page of the certifying society ("Cancelar", exit button).
std::string HomePage();
/// The programme's requirements manual (PDF).
std::string RequirementsManual(const ConfigurationSnapshot& config);
/// Server that hosts the questionnaire service's public list.
std::string PublicListServer(const ConfigurationSnapshot& config);
/// Fallback base of the links to the questionnaire service.
std::string QuestionnaireBase();
/// Initial password of accounts created on the users page; empty when not set.
std::string InitialPassword();
/// The edition of the system whose permissions count (TipoVersao, default 1). Throws
/// site::InvalidSetting when it is not a whole number.
int TipoVersao();
/// How long a connect to the database may take before it fails.
std::chrono::seconds DatabaseConnectTimeout();
std::chrono::seconds DatabaseConnectTimeout(const ConfigurationSnapshot& config);
/// How long a database statement may run before it is cancelled; also how long a request waits for an
/// attachment of the pool.
std::chrono::seconds StatementTimeout();
std::chrono::seconds StatementTimeout(const ConfigurationSnapshot& config);
/// How many attachments to the database the library's pool holds at most (AnexosBD, default 64: twice
/// the host's 32 threads, so that every thread finds one while as many again wait on a slow database).
int DatabaseAttachments(const ConfigurationSnapshot& config);
/// How long the mail client waits for the server at each step.
std::chrono::seconds MailTimeout();
std::chrono::seconds MailTimeout(const ConfigurationSnapshot& config);
/// How long an access token of the questionnaire service stays valid.
std::chrono::minutes AccessTokenValidity();
/// The limits on what one visitor may have the site do.
SiteLimits Limits();
SiteLimits Limits(const ConfigurationSnapshot& config);
}  // namespace site_settings
