/*
 * Reads hand-written "Name=Value" entries into a LoginSettings that starts from its defaults.
 * ParseLoginSettings splits each entry at its first equals sign, matches the name without regard
 * to case and checks the value; IsRemoteLocation then decides from the Database text whether a
 * server is involved. When a name is repeated, the later entry replaces the earlier one. Any
 * problem ends in a DatabaseError of kind Usage, so no half-read settings reach the caller.
 */
#include "database/internal/LoginSettings.h"

#include <fmt/core.h>

#include "common/Text.h"
#include "database/DatabaseError.h"
#include "database/internal/NamedParameters.h"

namespace database::internal {

namespace {

// Takes no value parameter on purpose of the contract that messages never show one; being
// noreturn, it also lets ParseBoolean end without a return.
[[noreturn]] void ThrowBadEntry(const std::string& name, const std::string& expected) {
    throw DatabaseError(
        ErrorKind::Usage,
        fmt::format("Valor inválido no parâmetro de conexão {} (esperado: {}).", name, expected));
}

// Login entries are written by hand: blanks and tabs around a name or value do not count.
std::string Trim(std::string_view text) {
    return std::string(platform::text::Trim(text, " \t"));
}

bool ParseBoolean(const std::string& name, const std::string& value) {
    const std::string normalized = NormalizeName(Trim(value));
    if (normalized == "TRUE") return true;
    if (normalized == "FALSE") return false;
    ThrowBadEntry(name, "True ou False");
}

bool IsHostCharacter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '.' || character == '-' || character == '_';
}

}  // namespace

bool IsRemoteLocation(const std::string& location) {
    // For "srv/3050:/data/x.fdb" the host part is "srv/3050", split below into the name "srv" and
    // the port "3050".
    const auto colon = location.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    const std::string host = location.substr(0, colon);
    const auto slash = host.find('/');
    const std::string hostName = host.substr(0, slash);
    // The colon test counted the port too, so the name is measured again: "a/3050:x" gets this far
    // and is refused here.
    if (hostName.size() < 2) return false;
    for (const char character : hostName) {
        if (!IsHostCharacter(character)) return false;
    }
    if (slash != std::string::npos) {
        const std::string port = host.substr(slash + 1);
        if (port.empty()) return false;
        // The port may hold letters as well as digits, so a service name is accepted.
        for (const char character : port) {
            if (!IsHostCharacter(character)) return false;
        }
    }
    return true;
}

LoginSettings ParseLoginSettings(const std::vector<std::string>& entries) {
    LoginSettings settings;
    bool databaseGiven = false;
    for (const std::string& entry : entries) {
        if (Trim(entry).empty()) continue;
        const auto equals = entry.find('=');
        const std::string name = Trim(entry.substr(0, equals));
        // Only the first equals sign separates, so a value may itself contain more of them.
        const std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        const std::string key = NormalizeName(name);
        if (equals == std::string::npos) {
            throw DatabaseError(ErrorKind::Usage, fmt::format("Parâmetro de conexão sem valor: {}.", name));
        }
        if (key == "DRIVERNAME") {
            // The driver name is only checked; it sets nothing.
            if (NormalizeName(Trim(value)) != "INTERBASE") ThrowBadEntry(name, "Interbase");
        } else if (key == "DATABASE") {
            settings.Database = Trim(value);
            settings.Remote = IsRemoteLocation(settings.Database);
            // An empty Database counts as not given and leads to the error after the loop. With
            // several Database entries the last one decides.
            databaseGiven = !settings.Database.empty();
        } else if (key == "USER_NAME") {
            settings.UserName = Trim(value);
        } else if (key == "PASSWORD") {
            // Kept exactly as written, unlike the other values, because blanks at either end may
            // belong to the password.
            settings.Password = value;
        } else if (key == "SERVERCHARSET") {
            // The layer converts text to and from ISO 8859-1 itself, so the connection must speak it.
            if (NormalizeName(Trim(value)) != "ISO8859_1") ThrowBadEntry(name, "ISO8859_1");
            settings.CharacterSet = "ISO8859_1";
        } else if (key == "SQLDIALECT") {
            const std::string dialect = Trim(value);
            if (dialect != "1" && dialect != "3") ThrowBadEntry(name, "1 ou 3");
            settings.Dialect = dialect == "1" ? 1 : 3;
        } else if (key == "COMMITRETAIN") {
            // Commits are always plain commits: a retained transaction would pin old record versions.
            if (ParseBoolean(name, value)) ThrowBadEntry(name, "False");
        } else if (key == "WAITONLOCKS") {
            settings.WaitOnLocks = ParseBoolean(name, value);
        } else if (key == "INTERBASE TRANSISOLATION") {
            const std::string isolation = NormalizeName(Trim(value));
            // Both spellings are accepted, with one M or two.
            if (isolation == "READCOMMITED" || isolation == "READCOMMITTED") {
                settings.TransactionIsolation = Isolation::ReadCommitted;
            } else if (isolation == "REPEATABLEREAD" || isolation == "SNAPSHOT") {
                settings.TransactionIsolation = Isolation::Snapshot;
            } else if (isolation == "SERIALIZABLE") {
                settings.TransactionIsolation = Isolation::Serializable;
            } else {
                ThrowBadEntry(name, "ReadCommited, RepeatableRead ou Serializable");
            }
        } else if (key == "TRIM CHAR") {
            settings.TrimChar = ParseBoolean(name, value);
        } else {
            // An unknown name is an error rather than ignored, so a misspelt entry cannot quietly
            // leave a default in force.
            throw DatabaseError(ErrorKind::Usage,
                                fmt::format("Parâmetro de conexão desconhecido: {}.", name));
        }
    }
    if (!databaseGiven) {
        throw DatabaseError(ErrorKind::Usage,
                            "Os parâmetros de conexão não indicam o banco de dados (Database=).");
    }
    return settings;
}

}  // namespace database::internal
