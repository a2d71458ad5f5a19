/*
 * Checks HostSettings::FromCommandLine against a table of command lines and settings files, one
 * test for each row. The test writes the row's file text into a temporary folder, puts that file's
 * path in place of "@file", and parses the arguments. A row that expects an error is then matched
 * against part of the message; for the others the result is compared with default settings that
 * the row's function has changed. A setting that a row leaves out is therefore expected to keep
 * its default.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/HostSettings.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A row describes either a success or a refusal. With expectedError filled, expectedChanges is not
// called and may be nullptr; with it empty, expectedChanges must hold a function, because calling
// an empty std::function throws.
struct SettingsCase {
    std::string name;
    std::vector<std::string> arguments;                  // "@file" stands for the settings file's path
    std::string settingsFile;                            // written to a temporary file when not empty
    std::function<void(HostSettings&)> expectedChanges;  // applied to the defaults; unused on error
    std::string expectedError;                           // part of the message; empty = success
};

// GoogleTest finds this function by the argument's type and shows the row's name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const SettingsCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostSettingsTest : public ::testing::TestWithParam<SettingsCase> {
  protected:
    // GoogleTest builds a new fixture for each test, so the rows don't share a folder or see each
    // other's settings file.
    testing::TemporaryFolder folder_;
};

TEST_P(HostSettingsTest, ParsesCommandLineAndFile) {
    const SettingsCase& testCase = GetParam();
    const fs::path file = folder_.Path() / "webhost.conf";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it.
    if (!testCase.settingsFile.empty()) std::ofstream(file) << testCase.settingsFile;
    std::vector<std::string> arguments;
    for (const std::string& argument : testCase.arguments)
        arguments.push_back(argument == "@file" ? file.string() : argument);

    if (!testCase.expectedError.empty()) {
        try {
            HostSettings::FromCommandLine(arguments);
            // Reached only when nothing was thrown. FAIL also leaves the test, so the comparison
            // with expected settings below never runs for a row that wants an error.
            FAIL() << "accepted, expected an error with: " << testCase.expectedError;
        } catch (const std::invalid_argument& error) {
            // Only a fragment has to match, so a row can leave out parts that vary, such as the
            // temporary file's path. An exception that is not a std::invalid_argument isn't caught
            // here and fails the test.
            EXPECT_NE(std::string(error.what()).find(testCase.expectedError), std::string::npos)
                << error.what();
        }
        return;
    }

    HostSettings expected;
    // The function gets untouched defaults, so it can also check those before or after setting its
    // own fields.
    testCase.expectedChanges(expected);
    // A relative expected path is taken from the current folder, or from the
    // settings file's folder when it starts with "file:".
    for (std::string* path : {&expected.libraryPath, &expected.logPath}) {
        // The prefix's five characters are dropped: "file:lib/libsite.so" becomes lib/libsite.so
        // inside the temporary folder. Only libraryPath and logPath are completed this way, so the
        // paths a row lists in moreLibraries must be written exactly as the parser returns them.
        if (path->starts_with("file:"))
            *path = (folder_.Path() / path->substr(5)).lexically_normal().string();
        else if (!path->empty() && !fs::path(*path).is_absolute())
            *path = (fs::current_path() / *path).lexically_normal().string();
    }
    EXPECT_EQ(HostSettings::FromCommandLine(arguments), expected);
}

const std::vector<SettingsCase> kSettingsCases = {
    {"DefaultsNeedOnlyTheLibrary",
     {"--library", "/opt/site/libsite.so"},
     "",
     [](HostSettings& s) {
         s.libraryPath = "/opt/site/libsite.so";
         // These checks pin the default values themselves. The comparison in the test body cannot,
         // since a changed default would appear in both the expected and the parsed settings.
         EXPECT_EQ(s.address, "127.0.0.1");
         EXPECT_EQ(s.urlBase, "");
         EXPECT_EQ(s.threads, 32u);
         EXPECT_EQ(s.keepAliveSeconds, 15u);
         EXPECT_EQ(s.headerSeconds, 10u);
         EXPECT_EQ(s.maxConnectionsPerClient, 256u);
         EXPECT_EQ(s.trustedProxy, "");
         EXPECT_EQ(s.maxRequestBytes, 1024u * 1024u);
         EXPECT_FALSE(s.behindHttps);
         EXPECT_EQ(s.logPath, "");
         // Zero is the default here, yet the ZeroIoThreads row expects an explicit 0 to be
         // refused.
         EXPECT_EQ(s.ioThreads, 0u);
         EXPECT_EQ(s.drainSeconds, 20u);
         // Unset is a state of its own, apart from port 0, which MetricsPortZeroPicksOne asks for.
         EXPECT_FALSE(s.metricsPort.has_value());
         EXPECT_EQ(s.metricsAddress, "127.0.0.1");
     },
     ""},
    {"EveryOptionOnTheCommandLine",
     {"--port", "0", "--address", "0.0.0.0", "--library=/l.so", "--url-base", "/certificacao", "--threads",
      "2", "--queue", "5", "--keep-alive-seconds", "1", "--max-request-bytes=1000", "--behind-https", "--log",
      "/var/log/webhost.log", "--header-seconds", "3", "--body-seconds", "4", "--min-bytes-per-second", "100",
      "--max-connections", "50", "--max-connections-per-client", "6", "--trusted-proxy", "::ffff:10.0.0.1",
      "--node", "host-2", "--io-threads", "3", "--drain-seconds", "0", "--metrics-port", "9100",
      "--metrics-address", "::1"},
     "",
     [](HostSettings& s) {
         // This row mixes "--name value" with "--name=value", so both spellings are covered.
         s.port = 0;
         s.address = "0.0.0.0";
         s.libraryPath = "/l.so";
         s.urlBase = "/certificacao";
         s.threads = 2;
         s.queue = 5;
         s.keepAliveSeconds = 1;
         s.maxRequestBytes = 1000;
         // The flag stands alone before --log, which must be read as the next option and not as
         // the flag's value.
         s.behindHttps = true;
         s.logPath = "/var/log/webhost.log";
         s.headerSeconds = 3;
         s.bodySeconds = 4;
         s.minBytesPerSecond = 100;
         s.maxConnections = 50;
         s.maxConnectionsPerClient = 6;
         // The IPv4-mapped address is expected back as it was typed, not shortened to 10.0.0.1.
         s.trustedProxy = "::ffff:10.0.0.1";
         s.node = "host-2";
         s.ioThreads = 3;
         // Zero is accepted for the drain, unlike for threads, keep-alive and the minimum rate,
         // which have rows that refuse it.
         s.drainSeconds = 0;
         s.metricsPort = 9100;
         s.metricsAddress = "::1";
     },
     ""},
    {"MetricsPortZeroPicksOne",
     {"--library", "/l.so", "--metrics-port", "0"},
     "",
     [](HostSettings& s) {
         s.libraryPath = "/l.so";
         // The optional must hold 0; leaving it empty would compare unequal.
         s.metricsPort = 0;
     },
     ""},
    {"UrlBaseIsNormalized",
     {"--library", "/l.so", "--url-base", "certificacao/"},
     "",
     [](HostSettings& s) {
         s.libraryPath = "/l.so";
         // "certificacao/" gains the leading slash and loses the trailing one.
         s.urlBase = "/certificacao";
     },
     ""},
    {"RootUrlBaseMeansNone",
     {"--library", "/l.so", "--url-base", "/"},
     "",
     [](HostSettings& s) { s.libraryPath = "/l.so"; },
     ""},
    {"BehindHttpsTakesAnExplicitValue",
     {"--library", "/l.so", "--behind-https=no"},
     "behind-https = yes\n",
     [](HostSettings& s) { s.libraryPath = "/l.so"; },
     ""},
    {"RelativeLibraryFollowsTheCurrentFolder",
     {"--library", "build/libsite.so"},
     "",
     [](HostSettings& s) { s.libraryPath = "build/libsite.so"; },
     ""},
    {"RelativeLogFollowsTheCurrentFolder",
     {"--library", "/l.so", "--log=logs/../webhost.log"},
     "",
     [](HostSettings& s) {
         s.libraryPath = "/l.so";
         // The ".." cancels "logs" in logs/../webhost.log, so the file lands directly in the
         // current folder.
         s.logPath = "webhost.log";
     },
     ""},
    {"SettingsFileWithCommentsAndBlanks",
     {"--settings", "@file"},
     "# the site\n\n  library = lib/libsite.so  \nPORT=9000\nurl-base = /certificacao\n"
     "  # indented comment\nthreads = 8\nbehind-https = on\nlog = logs/webhost.log\n",
     [](HostSettings& s) {
         // A relative path in a settings file starts from that file's folder, not from the current
         // one, hence the "file:" mark. Spaces around the name and the value are dropped as well.
         s.libraryPath = "file:lib/libsite.so";
         // The file spells it PORT, so names there are matched without regard to case.
         s.port = 9000;
         s.urlBase = "/certificacao";
         s.threads = 8;
         // "on" counts as true, as "yes" and "no" are accepted in BehindHttpsTakesAnExplicitValue.
         s.behindHttps = true;
         s.logPath = "file:logs/webhost.log";
     },
     ""},
    {"CommandLineOverridesFileWhateverTheOrder",
     {"--port", "7000", "--settings", "@file", "--threads=3"},
     "library = /l.so\nport = 9000\nthreads = 8\nqueue = 9\n",
     [](HostSettings& s) {
         s.libraryPath = "/l.so";
         // 7000 wins over the file's 9000 although --port comes before --settings; --threads=3
         // comes after it and wins too.
         s.port = 7000;
         s.threads = 3;
         // Not given on the command line, so the file's value stands.
         s.queue = 9;
     },
     ""},
    {"FurtherLibrariesEachWithTheBaseNamedAfterThem",
     {"--url-base", "/certificacao", "--library", "/site.so", "--library", "/service.so", "--url-base",
      "velario/scripts/info_velario.dll/", "--library", "/third.so"},
     "",
     [](HostSettings& s) {
         s.libraryPath = "/site.so";
         // This base comes before any --library and still belongs to the first one, the site.
         s.urlBase = "/certificacao";
         // A later base goes to the library named just before it and is normalized like the
         // site's. /third.so has none after it, so its base is empty.
         s.moreLibraries = {{"/service.so", "/velario/scripts/info_velario.dll"}, {"/third.so", ""}};
     },
     ""},
    {"FileListsLibrariesInPairs",
     {"--settings", "@file", "--port", "1"},
     "library = /site.so\nurl-base = /certificacao\nlibrary = /service.so\nurl-base = /velario\n",
     [](HostSettings& s) {
         s.libraryPath = "/site.so";
         s.urlBase = "/certificacao";
         // Order matters in the file: the second url-base belongs to the second library instead of
         // replacing the first.
         s.moreLibraries = {{"/service.so", "/velario"}};
         s.port = 1;
     },
     ""},
    {"LibrariesOnTheCommandLineReplaceTheFiles",
     {"--settings", "@file", "--library", "/other.so"},
     "library = /site.so\nurl-base = /certificacao\nlibrary = /service.so\nurl-base = /velario\n",
     [](HostSettings& s) { s.libraryPath = "/other.so"; },
     ""},
    {"ABaseOnTheCommandLineAloneIsTheSites",
     {"--settings", "@file", "--url-base", "/novo"},
     "library = /site.so\nurl-base = /certificacao\nlibrary = /service.so\nurl-base = /velario\n",
     [](HostSettings& s) {
         s.libraryPath = "/site.so";
         // With no --library beside it, the base replaces only the site's /certificacao;
         // /service.so stays under /velario. When a --library is given, as in the row before, the
         // file's libraries and their bases are all dropped.
         s.urlBase = "/novo";
         s.moreLibraries = {{"/service.so", "/velario"}};
     },
     ""},
    {"TwoLibrariesUnderOneBase",
     {"--library", "/a.so", "--url-base", "/x", "--library", "/b.so", "--url-base", "/x/"},
     "",
     nullptr,
     "two libraries under the same URL base '/x'"},
    {"HelpNeedsNothingElse", {"--bogus", "--help"}, "", [](HostSettings& s) { s.helpRequested = true; }, ""},
    {"LibraryIsRequired", {"--port", "1"}, "", nullptr, "no extension library"},
    {"UnknownOption", {"--library", "/l.so", "--colour", "red"}, "", nullptr, "unknown option '--colour'"},
    {"BareArgument", {"/l.so"}, "", nullptr, "unexpected argument '/l.so'"},
    {"MissingValue", {"--library", "/l.so", "--port"}, "", nullptr, "--port needs a value"},
    {"PortOutOfRange", {"--library", "/l.so", "--port", "65536"}, "", nullptr, "--port: '65536'"},
    {"PortNotANumber", {"--library", "/l.so", "--port", "80a"}, "", nullptr, "--port: '80a'"},
    {"NegativeThreads", {"--library", "/l.so", "--threads", "-1"}, "", nullptr, "--threads: '-1'"},
    {"ZeroThreads", {"--library", "/l.so", "--threads", "0"}, "", nullptr, "--threads: '0'"},
    {"ZeroKeepAlive",
     {"--library", "/l.so", "--keep-alive-seconds", "0"},
     "",
     nullptr,
     "--keep-alive-seconds"},
    {"ZeroRate", {"--library", "/l.so", "--min-bytes-per-second", "0"}, "", nullptr, "--min-bytes-per-second"},
    {"ZeroIoThreads", {"--library", "/l.so", "--io-threads", "0"}, "", nullptr, "--io-threads: '0'"},
    {"DrainTooLong", {"--library", "/l.so", "--drain-seconds", "3601"}, "", nullptr, "--drain-seconds: '3601'"},
    {"MetricsAddressByName",
     {"--library", "/l.so", "--metrics-address", "localhost"},
     "",
     nullptr,
     "--metrics-address: 'localhost' is not an IP address"},
    {"ProxyByName", {"--library", "/l.so", "--trusted-proxy", "proxy"}, "", nullptr, "not an IP address"},
    {"NodeWithSlash", {"--library", "/l.so", "--node", "a/b"}, "", nullptr, "is not a node name"},
    {"BadBoolean",
     {"--library", "/l.so", "--behind-https=maybe"},
     "",
     nullptr,
     "'maybe' is not true or false"},
    {"UrlBaseWithQuery", {"--library", "/l.so", "--url-base", "/a?b"}, "", nullptr, "not a URL path"},
    {"EmptyLibrary", {"--library", ""}, "", nullptr, "--library: a value is needed"},
    {"EmptyLog", {"--library", "/l.so", "--log="}, "", nullptr, "--log: a value is needed"},
    {"EmptyLogInFile",
     {"--settings", "@file"},
     "library = /l.so\nlog =\n",
     nullptr,
     "line 2: a value is needed"},
    {"MissingSettingsFile", {"--settings", "/nonexistent/webhost.conf"}, "", nullptr, "cannot read"},
    {"UnknownNameInFile",
     {"--settings", "@file"},
     "library = /l.so\ncolour = red\n",
     nullptr,
     "line 2: unknown setting 'colour'"},
    {"LineWithoutEquals",
     {"--settings", "@file"},
     "library /l.so\n",
     nullptr,
     "line 1: expected `name = value`"},
    {"BadValueInFileNamesTheLine",
     {"--settings", "@file"},
     "library = /l.so\n\nthreads = many\n",
     nullptr,
     "line 3: 'many'"},
    {"SettingsFileCannotNestAnother",
     {"--settings", "@file"},
     "settings = other.conf\n",
     nullptr,
     "unknown setting 'settings'"},
};

// The row's name becomes part of the test's name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostSettingsTest, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace host
