/*
 * Reads several metrics texts line by line and writes them out as one. HELP and TYPE lines fill in
 * a family, while sample lines are checked, given their library's label and filed under a family.
 * Output is written after the last text has been read, so that the samples of one metric from
 * different libraries stand together. The TYPE line seen last in a text decides where the samples
 * below it go, so the order of lines within a text matters. A line that cannot be used is skipped
 * without giving up the rest of its text.
 */
#include "platform/host/LibraryMetrics.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "common/Metrics.h"

namespace host {
namespace {

// What the texts together say about one metric name. The samples are finished lines without their
// line feed, in the order they were read.
struct Family {
    std::string help;
    std::string type;
    std::vector<std::string> samples;
};

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

/// The family a sample belongs to: the one its TYPE line named, when the
/// sample's name is that or that with a histogram's or summary's suffix.
std::string FamilyOf(std::string_view sample, const std::string& typed) {
    // After a TYPE line for "lat", the sample "lat_sum" is filed under "lat", while "latency"
    // leaves the suffix "ency" and becomes a family of its own.
    if (!typed.empty() && sample.starts_with(typed)) {
        const std::string_view suffix = sample.substr(typed.size());
        if (suffix.empty() || suffix == "_bucket" || suffix == "_sum" || suffix == "_count") return typed;
    }
    return std::string(sample);
}

bool IsNumber(std::string_view text) {
    if (text == "+Inf" || text == "-Inf" || text == "NaN") return true;
    // strtod needs a terminated string, which a view into the middle of a line is not.
    const std::string copy(text);
    char* end = nullptr;
    std::strtod(copy.c_str(), &end);
    // The number must reach to the end of the text. strtod also takes hexadecimal and spellings
    // such as "inf" or "nan", so the letters x and n rule those out; the three spellings allowed
    // were dealt with above.
    return !copy.empty() && end == copy.c_str() + copy.size() &&
           copy.find_first_of("xXnN") == std::string::npos;
}

/// Whether what follows a sample's labels is " value" or " value timestamp".
bool IsValuePart(std::string_view text) {
    if (!text.starts_with(' ')) return false;
    text.remove_prefix(1);
    // For " 3 1700" the value is "3" and the timestamp "1700". Without a second blank, the rest of
    // the text is the value.
    const auto blank = text.find(' ');
    if (!IsNumber(text.substr(0, blank))) return false;
    if (blank == std::string_view::npos) return true;
    const std::string_view timestamp = text.substr(blank + 1);
    return !timestamp.empty() && timestamp.find_first_not_of("-0123456789") == std::string_view::npos;
}

/// Where a sample's labels end (the position after "}"), skipping quoted values; npos when they do not.
std::size_t LabelsEnd(std::string_view line, std::size_t open) {
    bool quoted = false;
    // A backslash inside quotes skips the character after it, so an escaped quote does not end the
    // value. For {a="}"} the brace at index 4 is quoted, and the result is 7, just past the brace
    // at index 6.
    for (std::size_t at = open + 1; at < line.size(); ++at) {
        if (quoted && line[at] == '\\')
            ++at;
        else if (line[at] == '"')
            quoted = !quoted;
        else if (!quoted && line[at] == '}')
            return at + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string MergeLibraryMetrics(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<std::string> order;
    std::unordered_map<std::string, Family> families;
    const auto familyNamed = [&](const std::string& name) -> Family& {
        // An existing family is left as it is. The map has no order of its own, so the names are
        // also kept in the order they first appear.
        const auto [found, added] = families.try_emplace(name);
        if (added) order.push_back(name);
        return found->second;
    };
    for (const auto& [label, text] : texts) {
        const std::string injected = "library=\"" + platform::metrics::Escaped(label, true) + "\"";
        // Starts empty for each text, so that one library's last TYPE line does not claim the next
        // library's samples.
        std::string typed;
        std::string_view rest(text);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
                // Both prefixes are 7 characters long, and the letter at index 2 tells them apart.
                const std::string_view words = line.substr(7);
                const auto blank = words.find(' ');
                if (blank == std::string_view::npos || blank == 0) continue;
                const std::string name(words.substr(0, blank));
                Family& family = familyNamed(name);
                std::string& field = line[2] == 'H' ? family.help : family.type;
                // The first help or type that is not empty wins; later libraries do not overwrite
                // it.
                if (field.empty()) field = words.substr(blank + 1);
                if (line[2] == 'T') typed = name;
                continue;
            }
            std::size_t nameEnd = 0;
            while (nameEnd < line.size() && IsNameCharacter(line[nameEnd])) ++nameEnd;
            // Empty lines and other comments end here, as they do not begin with a name character.
            if (nameEnd == 0 || nameEnd == line.size() || (line[nameEnd] != '{' && line[nameEnd] != ' '))
                continue;
            const std::size_t labelsEnd = line[nameEnd] == '{' ? LabelsEnd(line, nameEnd) : nameEnd;
            if (labelsEnd == std::string_view::npos || !IsValuePart(line.substr(labelsEnd))) continue;
            std::string sample(line.substr(0, nameEnd));
            if (line[nameEnd] == '{') {
                // An empty label set must not leave a trailing comma: up{} 1 becomes
                // up{library="x"} 1, while up{a="b"} 1 becomes up{library="x",a="b"} 1.
                const bool noLabels = nameEnd + 1 < line.size() && line[nameEnd + 1] == '}';
                sample += "{" + injected + (noLabels ? "" : ",");
                sample += line.substr(nameEnd + 1);
            } else {
                sample += "{" + injected + "}";
                sample += line.substr(nameEnd);
            }
            familyNamed(FamilyOf(line.substr(0, nameEnd), typed)).samples.push_back(std::move(sample));
        }
    }
    std::string merged;
    for (const std::string& name : order) {
        const Family& family = families[name];
        // A family that was described but has no usable sample is left out, its help and type
        // included.
        if (family.samples.empty()) continue;
        if (!family.help.empty()) merged += "# HELP " + name + " " + family.help + "\n";
        if (!family.type.empty()) merged += "# TYPE " + name + " " + family.type + "\n";
        for (const std::string& sample : family.samples) merged += sample + "\n";
    }
    return merged;
}

}  // namespace host
