#pragma once

#include <string>
#include <vector>

namespace database::internal {

/// How explicit and automatic transactions isolate themselves.
enum class Isolation { ReadCommitted, Snapshot, Serializable };

/// The effect of the "Name=Value" entries a connection's OnLogin fills.
struct LoginSettings {
    std::string Database;
    bool Remote = false;  ///< "host:path" or "host/port:path": through a server; a plain path: embedded
    std::string UserName;
    std::string Password;
    std::string CharacterSet = "ISO8859_1";
    int Dialect = 3;
    bool WaitOnLocks = true;
    Isolation TransactionIsolation = Isolation::ReadCommitted;
    bool TrimChar = false;
};

/// Reads the entries. Throws DatabaseError (Usage) for an unknown entry, a bad value or a missing Database;
/// the message names the entry but never shows its value (it may be a password).
LoginSettings ParseLoginSettings(const std::vector<std::string>& entries);

/// True when location names a database on a server: a host part of two or more characters (so "C:\x" is
/// a path), optionally with "/port", before the first ':'.
bool IsRemoteLocation(const std::string& location);

}  // namespace database::internal
