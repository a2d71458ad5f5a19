/*
 * Builds one HostSettings from the command line and an optional settings file, and throws
 * std::invalid_argument naming the source of a bad value. Both sources become lists of Setting
 * entries, which Apply checks and stores in order, so a later value replaces an earlier one. The
 * file is applied first, wherever --settings stands among the arguments, and so the command line
 * wins. Library entries add up within a source instead of replacing each other. The option table
 * decides which names are known and supplies the help text.
 */
#include "platform/host/HostSettings.h"

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace host {
namespace {

// A row of the option table. Usage reads valueName's form: empty means the option takes no value,
// a leading '[' that the value is optional and attached to the name.
struct Option {
    std::string_view name;
    std::string_view valueName;
    std::string_view description;
};

// --settings and --help only make sense on the command line; all others may
// also come from the settings file.
constexpr Option kOptions[] = {
    {"port", "N", "TCP port to listen on; 0 picks a free one (default 8080)"},
    {"address", "IP", "address to listen on (default 127.0.0.1)"},
    {"library", "FILE", "the site's extension library (required); again for each further library"},
    {"url-base", "PATH", "where the library named before is served, e.g. /certificacao (default: the root)"},
    {"io-threads", "N",
     "threads that read and write the connections (default: one per CPU the host may use)"},
    {"threads", "N", "threads that call the site's library (default 32)"},
    {"max-threads", "N",
     "threads there may be while every one is held by a request that blocks (default 512)"},
    {"queue", "N", "requests waiting for a thread before new ones get 503 (default 1024)"},
    {"keep-alive-seconds", "N", "how long an idle connection is kept open (default 15)"},
    {"header-seconds", "N", "time for a request's whole header from its first byte (default 10)"},
    {"body-seconds", "N", "time for a body or an answer beyond what its size needs (default 20)"},
    {"min-bytes-per-second", "N", "slowest rate for a body or an answer (default 4096)"},
    {"max-connections", "N", "open connections in all; more are answered 503 and closed (default 10000)"},
    {"max-connections-per-client", "N", "open connections per client address (default 256)"},
    {"trusted-proxy", "IP", "a proxy whose X-Forwarded-For names the client (default: none)"},
    {"max-request-bytes", "N", "largest request body accepted (default 1048576)"},
    {"behind-https", "[=BOOL]", "the host sits behind a TLS proxy: requests came over HTTPS"},
    {"log", "FILE", "append the operator's log to FILE (default: standard error)"},
    {"node", "NAME", "this host's name among several on one database: it names the sessions it makes"},
    {"drain-seconds", "N", "on SIGTERM, time the requests in flight get before they are cut (default 20)"},
    {"metrics-port", "N", "serve /metrics and /health on this port; 0 picks a free one (default: none)"},
    {"metrics-address", "IP", "address of the metrics port (default 127.0.0.1)"},
    {"settings", "FILE", "read `name = value` lines from FILE first"},
    {"help", "", "show this text"},
};

// One name with its raw text value. It carries its own source and folder, so Apply can treat both
// origins alike.
struct Setting {
    std::string name;
    std::string value;
    std::string source;            // for messages: "--port" or "FILE line N"
    std::filesystem::path folder;  // what a relative library or log path is relative to
};

// Text of blanks only becomes empty. The cast matters because isspace is undefined for negative
// char values, which bytes above 127 can be.
std::string Trim(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Applied to names in a settings file and to boolean words. Option names on the command line are
// compared as typed, so "--Port" is unknown.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsKnown(std::string_view name) {
    return std::any_of(std::begin(kOptions), std::end(kOptions),
                       [&](const Option& option) { return option.name == name; });
}

// Accepts a value only if all of it is a decimal number within the limits, both included. The
// message repeats the limits, so they are stated once, in Apply.
template <typename Number>
Number ParseNumber(const Setting& setting, Number minimum, Number maximum) {
    Number number{};
    const char* first = setting.value.data();
    const char* last = first + setting.value.size();
    // from_chars skips no blanks and takes no plus sign. It stops at the first foreign character,
    // so "80x" leaves end before last and is refused; "70000" for a 16-bit port comes back as a
    // range error.
    const auto [end, error] = std::from_chars(first, last, number);
    if (setting.value.empty() || error != std::errc{} || end != last || number < minimum || number > maximum)
        throw std::invalid_argument(fmt::format("{}: '{}' is not a whole number from {} to {}",
                                                setting.source, setting.value, minimum, maximum));
    return number;
}

// Case does not matter. Anything else throws, the empty value of "--behind-https=" included.
bool ParseBoolean(const Setting& setting) {
    const std::string value = Lower(setting.value);
    if (value == "true" || value == "yes" || value == "on" || value == "1") return true;
    if (value == "false" || value == "no" || value == "off" || value == "0") return false;
    throw std::invalid_argument(
        fmt::format("{}: '{}' is not true or false (yes/no, on/off, 1/0)", setting.source, setting.value));
}

// Brings a base to the form the request routing compares with: a leading slash, no trailing one,
// and empty for the root. "app/" becomes "/app", "/" becomes "".
std::string NormalizeUrlBase(const Setting& setting) {
    std::string base = setting.value;
    for (const char c : base) {
        if (c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) ||
            std::iscntrl(static_cast<unsigned char>(c)))
            throw std::invalid_argument(fmt::format("{}: '{}' is not a URL path (no blanks, '?' or '#')",
                                                    setting.source, setting.value));
    }
    // Adding the slash comes before stripping, and the stripping loop may empty the string: "//"
    // ends as "", the root.
    if (!base.empty() && base.front() != '/') base.insert(base.begin(), '/');
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Parsing and printing again gives each address one spelling: "0:0:0:0:0:0:0:1" becomes "::1".
std::string IpAddress(const Setting& setting) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(setting.value, error);
    if (error)
        throw std::invalid_argument(
            fmt::format("{}: '{}' is not an IP address", setting.source, setting.value));
    // The form the connections compare with.
    return address.to_string();
}

std::string NonEmpty(const Setting& setting) {
    if (setting.value.empty())
        throw std::invalid_argument(fmt::format("{}: a value is needed", setting.source));
    return setting.value;
}

// A node's name goes into session addresses and the proxy's routing: letters, digits and '-' only.
std::string NodeName(const Setting& setting) {
    // The size is tested in bytes, and an empty name is refused explicitly because all_of is true
    // for an empty range.
    const bool plain = !setting.value.empty() && setting.value.size() <= 32 &&
                       std::all_of(setting.value.begin(), setting.value.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
                       });
    if (!plain)
        throw std::invalid_argument(fmt::format(
            "{}: '{}' is not a node name (1 to 32 letters, digits or '-')", setting.source, setting.value));
    return setting.value;
}

/// Which library a source's `url-base` belongs to: the one it named last.
struct Naming {
    // False until the source names its first library, which is the site's.
    bool namedLibrary = false;
    /// Index in moreLibraries of the library named last; -1 for the site.
    int current = -1;
};

// Stores one setting after checking it. The naming argument carries over from one call to the
// next, so a source's entries must come in their written order and each source needs its own
// Naming. Names without a branch here are ignored; the callers reject or handle them beforehand.
void Apply(HostSettings& settings, const Setting& setting, Naming& naming) {
    const std::string& name = setting.name;
    if (name == "library") {
        // An absolute path replaces the folder, a relative one is joined to it: in "/etc/web",
        // "../site.so" becomes "/etc/site.so". The normalizing works on the text alone and does
        // not look at the disk.
        const std::string path = (setting.folder / NonEmpty(setting)).lexically_normal().string();
        // The sequence library A, url-base /a, library B, url-base /b puts A and "/a" in the
        // site's own fields and {B, "/b"} in moreLibraries[0].
        if (!naming.namedLibrary) {
            settings.libraryPath = path;
        } else {
            settings.moreLibraries.push_back({path, ""});
            // An index, not a pointer, because the vector may move its elements when the next
            // library is added.
            naming.current = static_cast<int>(settings.moreLibraries.size()) - 1;
        }
        naming.namedLibrary = true;
    } else if (name == "url-base") {
        (naming.current < 0 ? settings.urlBase : settings.moreLibraries[naming.current].urlBase) =
            NormalizeUrlBase(setting);
    } else if (name == "port") {
        // Zero is let through, as it asks for a free port.
        settings.port = ParseNumber<std::uint16_t>(setting, 0, std::numeric_limits<std::uint16_t>::max());
    } else if (name == "address") {
        settings.address = NonEmpty(setting);
    } else if (name == "io-threads") {
        // Zero is refused because IoThreadCount reads it as "not given" and then counts the CPUs.
        settings.ioThreads = ParseNumber<unsigned>(setting, 1, 1024);
    } else if (name == "threads") {
        settings.threads = ParseNumber<unsigned>(setting, 1, 4096);
    } else if (name == "max-threads") {
        settings.maxThreads = ParseNumber<unsigned>(setting, 1, 16384);
    } else if (name == "queue") {
        settings.queue = ParseNumber<unsigned>(setting, 1, 1'000'000);
    } else if (name == "keep-alive-seconds") {
        settings.keepAliveSeconds = ParseNumber<unsigned>(setting, 1, 3600);
    } else if (name == "header-seconds") {
        settings.headerSeconds = ParseNumber<unsigned>(setting, 1, 3600);
    } else if (name == "body-seconds") {
        settings.bodySeconds = ParseNumber<unsigned>(setting, 1, 3600);
    } else if (name == "min-bytes-per-second") {
        settings.minBytesPerSecond = ParseNumber<std::size_t>(setting, 1, std::size_t{1} << 30);
    } else if (name == "max-connections") {
        settings.maxConnections = ParseNumber<std::size_t>(setting, 1, 1'000'000);
    } else if (name == "max-connections-per-client") {
        settings.maxConnectionsPerClient = ParseNumber<std::size_t>(setting, 1, 1'000'000);
    } else if (name == "trusted-proxy") {
        settings.trustedProxy = IpAddress(setting);
    } else if (name == "max-request-bytes") {
        settings.maxRequestBytes = ParseNumber<std::size_t>(setting, 0, std::size_t{1} << 30);
    } else if (name == "behind-https") {
        settings.behindHttps = ParseBoolean(setting);
    } else if (name == "node") {
        settings.node = NodeName(setting);
    } else if (name == "drain-seconds") {
        // Zero is allowed here, unlike for the keep-alive, header and body times.
        settings.drainSeconds = ParseNumber<unsigned>(setting, 0, 3600);
    } else if (name == "metrics-port") {
        settings.metricsPort =
            ParseNumber<std::uint16_t>(setting, 0, std::numeric_limits<std::uint16_t>::max());
    } else if (name == "metrics-address") {
        settings.metricsAddress = IpAddress(setting);
    } else if (name == "log") {
        settings.logPath = (setting.folder / NonEmpty(setting)).lexically_normal().string();
    }
}

// Checks the file's form and names; the values are checked later, by Apply. The entries keep the
// order of the lines, which decides the library that a url-base belongs to.
std::vector<Setting> ReadSettingsFile(const std::string& fileName) {
    std::ifstream in(fileName);
    if (!in) throw std::invalid_argument(fmt::format("--settings: cannot read '{}'", fileName));
    // Paths in the file are relative to the file's own folder, so they do not depend on where the
    // host was started. absolute() is needed because the file's name may itself be relative.
    const std::filesystem::path folder = std::filesystem::absolute(fileName).parent_path();
    std::vector<Setting> settings;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        const std::string text = Trim(line);
        // Only a '#' at the start of a line makes a comment; after a value it is part of the
        // value. Skipped lines still count, so messages give the line number an editor shows.
        if (text.empty() || text.front() == '#') continue;
        const std::string source = fmt::format("{} line {}", fileName, lineNumber);
        // Splits at the first '=', so a value may contain more of them. A bare "behind-https" is
        // an error here, although the command line allows it.
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            throw std::invalid_argument(fmt::format("{}: expected `name = value`", source));
        std::string name = Lower(Trim(std::string_view(text).substr(0, equals)));
        // "settings" is refused along with unknown names, so one file cannot pull in another.
        if (!IsKnown(name) || name == "settings" || name == "help")
            throw std::invalid_argument(fmt::format("{}: unknown setting '{}'", source, name));
        settings.push_back(
            {std::move(name), Trim(std::string_view(text).substr(equals + 1)), source, folder});
    }
    return settings;
}

}  // namespace

// Works in stages: collect the arguments, apply the file, apply the command line, then check the
// result as a whole. --help anywhere among the arguments ends it before the others are looked at,
// so even a faulty command line can ask for help.
HostSettings HostSettings::FromCommandLine(const std::vector<std::string>& arguments) {
    HostSettings settings;
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
        settings.helpRequested = true;
        return settings;
    }

    const std::filesystem::path currentFolder = std::filesystem::current_path();
    std::vector<Setting> fromCommandLine;
    std::string settingsFile;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // The minimum of three characters refuses a bare "--".
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0)
            throw std::invalid_argument(fmt::format("unexpected argument '{}'", argument));
        const auto equals = argument.find('=');
        // In "--port=80" the '=' is at index 6, so four characters from index 2 give "port".
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (!IsKnown(name)) throw std::invalid_argument(fmt::format("unknown option '--{}'", name));

        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (name == "behind-https") {
            // This option does not take the next argument as its value: "--behind-https false"
            // sets it to true and then fails on the unexpected "false".
            value = "true";
        } else if (index + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like: "--port --queue" makes "--queue"
            // the port's value, which ParseNumber then refuses.
            value = arguments[++index];
        } else {
            throw std::invalid_argument(fmt::format("--{} needs a value", name));
        }

        // Kept apart from the list because the file must be applied before it. When given twice,
        // the last one counts and the other file is not read.
        if (name == "settings") {
            if (value.empty()) throw std::invalid_argument("--settings: a value is needed");
            settingsFile = value;
        } else {
            fromCommandLine.push_back({name, value, "--" + name, currentFolder});
        }
    }

    if (!settingsFile.empty()) {
        Naming naming;
        for (const Setting& setting : ReadSettingsFile(settingsFile)) Apply(settings, setting, naming);
    }
    // Libraries on the command line replace the file's, bases and all.
    const bool commandLineNamesLibraries =
        std::any_of(fromCommandLine.begin(), fromCommandLine.end(),
                    [](const Setting& setting) { return setting.name == "library"; });
    // Without clearing, a library from the command line would inherit the url-base that the file
    // gave to another, and the file's further libraries would stay mounted.
    if (commandLineNamesLibraries) {
        settings.libraryPath.clear();
        settings.urlBase.clear();
        settings.moreLibraries.clear();
    }
    // A new Naming, so the first library here is the site's again. A --url-base with no --library
    // before it sets the site's base, even when the library came from the file.
    Naming naming;
    for (const Setting& setting : fromCommandLine) Apply(settings, setting, naming);

    if (settings.libraryPath.empty())
        throw std::invalid_argument("no extension library given (--library FILE or `library = FILE`)");
    // The bases are already normalized, so "a/" and "/a" are found equal, and so are two libraries
    // left at the root. Nested bases such as "/a" and "/a/b" are allowed, since the routing picks
    // the longest match.
    std::vector<std::string> bases{settings.urlBase};
    for (const HostSettings::Mount& mount : settings.moreLibraries) {
        if (std::find(bases.begin(), bases.end(), mount.urlBase) != bases.end())
            throw std::invalid_argument(fmt::format("two libraries under the same URL base '{}'",
                                                    mount.urlBase.empty() ? "/" : mount.urlBase));
        bases.push_back(mount.urlBase);
    }
    return settings;
}

std::string HostSettings::Usage() {
    std::string text =
        "Usage: webhost --library FILE [--url-base PATH] [--library FILE --url-base PATH ...] [options]\n"
        "Serves the site's extension library, and any further ones, over HTTP.\n\n";
    for (const Option& option : kOptions) {
        // An optional value is printed attached, as in "--behind-https[=BOOL]", a required one
        // after a space, as in "--port N".
        const std::string left = option.valueName.empty() || option.valueName.front() == '['
                                     ? fmt::format("--{}{}", option.name, option.valueName)
                                     : fmt::format("--{} {}", option.name, option.valueName);
        // Pads the left part to 32 columns so that the descriptions line up.
        text += fmt::format("  {:<32}{}\n", left, option.description);
    }
    text +=
        "\nA settings file holds the same names without \"--\", one `name = value` a line;\n"
        "lines starting with # are comments. The command line overrides the file.\n";
    return text;
}

// A number from the settings wins; otherwise it is one thread per usable CPU, and at least one.
unsigned HostSettings::IoThreadCount() const {
    if (ioThreads > 0) return ioThreads;
    // The CPUs this process may use, so that `taskset -c 0,1` means two.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The 0 stands for the calling thread. The call can fail, for instance when the system has
    // more CPUs than cpu_set_t can hold, and one thread is then the fallback.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
}

}  // namespace host
