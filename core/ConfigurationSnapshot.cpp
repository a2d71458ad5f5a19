/*
 * Parses configuration text into a map of sections and answers lookups from it. Parse() goes
 * through the text once, line by line, with a pointer to the section being filled. Names are put
 * in lower case both when stored and when looked up, so the two sides must keep using the same
 * Lower().
 */
#include "core/ConfigurationSnapshot.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "common/Text.h"

namespace {

constexpr std::size_t kMaximumValueLength = 2047;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

using platform::text::Trim;

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The unsigned char matters: tolower is undefined for negative values, which bytes above 127
    // can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

ConfigurationSnapshot ConfigurationSnapshot::Parse(const std::string& text) {
    ConfigurationSnapshot snapshot;
    std::string_view rest = text;
    // Editors on Windows may start the file with a UTF-8 byte-order mark.
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) rest.remove_prefix(kByteOrderMark.size());
    // The pointer survives later insertions, since std::map does not move its elements. While it
    // is null, keys are skipped.
    std::map<std::string, std::string>* section = nullptr;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A header without a closing bracket drops the keys below it; a repeated section adds
            // to the earlier one.
            section = close == std::string_view::npos ? nullptr
                                                      : &snapshot.sections_[Lower(Trim(line.substr(1, close - 1)))];
            continue;
        }
        if (section == nullptr) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // Trimming comes before unquoting, so blanks inside quotes stay: a line k = " a=b " gives
        // " a=b " with both blanks, split at the first equals sign.
        std::string value(Unquote(Trim(line.substr(equals + 1))));
        if (value.size() > kMaximumValueLength) value.resize(kMaximumValueLength);
        section->try_emplace(Lower(Trim(line.substr(0, equals))), std::move(value));
    }
    return snapshot;
}

std::optional<std::string> ConfigurationSnapshot::Find(const std::string& section, const std::string& key) const {
    const auto keys = sections_.find(Lower(section));
    if (keys == sections_.end()) return std::nullopt;
    const auto value = keys->second.find(Lower(key));
    if (value == keys->second.end()) return std::nullopt;
    return value->second;
}

std::string ConfigurationSnapshot::Read(const std::string& section, const std::string& key,
                                        const std::string& defaultValue) const {
    // A key present with an empty value gives the empty string, not the default.
    return Find(section, key).value_or(defaultValue);
}
