#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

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

/// The process-wide values set when a login page is created. Immutable once
/// published, so a reader holds one consistent set.
struct SiteValues {
    std::shared_ptr<const ConfigurationFile> file;
    std::string Sistema;
    std::string Empresa;
    std::string EmailPrincipal;
    std::string smtp;
    std::string UsuarioEmail;
    std::string SenhaEmail;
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
    /// values (Sistema, Empresa, EmailPrincipal, smtp, UsuarioEmail, SenhaEmail).
    /// Returns the file as it read it, for the caller's other keys.
    static std::shared_ptr<const ConfigurationSnapshot> Load();

    /// The current snapshot; empty values before the first Load().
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

/// Deployment settings of section "Config" whose names are the site's own,
/// each with its default in one place.
namespace site_settings {
// Each reads the file as it is now; the forms taking a snapshot serve a use that reads several keys.
/// Public home page of the certifying society ("Cancelar", exit button).
std::string HomePage();
/// The programme's requirements manual (PDF).
std::string RequirementsManual();
std::string RequirementsManual(const ConfigurationSnapshot& config);
/// Server that hosts the questionnaire service's public list.
std::string PublicListServer();
std::string PublicListServer(const ConfigurationSnapshot& config);
/// Fallback base of the links to the questionnaire service.
std::string QuestionnaireBase();
/// Initial password of accounts created on the users page; empty when not set.
std::string InitialPassword();
/// Seconds a connect to the database may take before it fails.
int DatabaseConnectTimeoutSeconds();
/// Seconds a database statement may run before it is cancelled.
int StatementTimeoutSeconds();
/// Seconds the mail client waits for the server at each step.
int MailTimeoutSeconds();
int MailTimeoutSeconds(const ConfigurationSnapshot& config);
}  // namespace site_settings
