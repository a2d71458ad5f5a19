#pragma once

#include <map>
#include <optional>
#include <string>

/// The sections and keys of one reading of a configuration file, parsed by
/// the Windows-style rules the deployments rely on: section and key without
/// regard to letter case, value trimmed, one pair of enclosing quotes
/// removed, at most 2047 characters; the first occurrence of a key wins.
class ConfigurationSnapshot {
public:
    /// An empty snapshot: every key is missing.
    ConfigurationSnapshot() = default;

    /// Parses the text of a file.
    static ConfigurationSnapshot Parse(const std::string& text);

    /// The key's value, or nothing when the section or the key is missing.
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;

    /// The key's value, or defaultValue when the section or the key is missing.
    std::string Read(const std::string& section, const std::string& key, const std::string& defaultValue) const;

private:
    // Section and key in lower case.
    std::map<std::string, std::map<std::string, std::string>> sections_;
};
