// The real webhost executable, started on a free port with the test
// extension, talked to over loopback HTTP.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/tests/ChildProcess.h"
#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;

// ---------------------------------------------------------------------------

struct FieldsCase {
    // Ends up in the test's name, where googletest takes only letters, digits and underscores and
    // wants no duplicates.
    std::string name;
    std::vector<std::string> hostArguments;
    Request request;
    // Only the fields listed here are compared; a case leaves out what it does not care about.
    std::map<std::string, std::string> expectedFields;
};

// googletest finds this by argument-dependent lookup and prints the name when a case fails,
// instead of the bytes of the struct.
void PrintTo(const FieldsCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostRequestFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

// The test extension answers with the request as it saw it, one field per line, and ParseEcho
// turns that into a map. What is compared is therefore what crossed the library interface, not
// what the host logged or meant to pass.
TEST_P(HostRequestFieldsTest, ReachTheLibraryAsSent) {
    const FieldsCase& testCase = GetParam();
    const RunningHost host = StartHost(testCase.hostArguments);
    const Answer answer = Send(host.port, testCase.request);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Not const, because operator[] adds an empty value for a missing name: a field the library
    // never echoed compares equal to an expected "".
    auto fields = ParseEcho(answer.body);
    EXPECT_EQ(fields["host"], "127.0.0.1:" + std::to_string(host.port));
    EXPECT_EQ(fields["remote_address"], "127.0.0.1");
    for (const auto& [name, value] : testCase.expectedFields) EXPECT_EQ(fields[name], value) << name;
}

// Nothing is decoded on the way to the library. The first body stays "campo=valor&outro=%41", 21
// bytes (11 + 1 + 9); with %41 turned into a letter it would have 19. Likewise %2F in a path stays
// distinct from a real slash, and the path arrives without the base.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostRequestFieldsTest,
    ::testing::Values(FieldsCase{"PostUnderBaseBehindHttps",
                                 {"--url-base", "/certificacao", "--behind-https"},
                                 Request("POST", "/certificacao/cadastro?acao=salvar&nome=Jo%C3%A3o",
                                         "campo=valor&outro=%41")
                                     .Header("X-Teste", "valor um")
                                     .Header("Content-Type", "application/x-www-form-urlencoded"),
                                 {{"method", "POST"},
                                  {"url_base", "/certificacao"},
                                  {"path", "/cadastro"},
                                  {"query", "acao=salvar&nome=Jo%C3%A3o"},
                                  {"is_https", "1"},
                                  {"header.X-Teste", "valor um"},
                                  {"header.Content-Type", "application/x-www-form-urlencoded"},
                                  {"body_length", "21"},
                                  {"body", "campo=valor&outro=%41"}}},
                      FieldsCase{"PathStaysPercentEncoded",
                                 {},
                                 Request("GET", "/a%20b/c%2Fd.png?x=%2F&y"),
                                 {{"method", "GET"},
                                  {"url_base", ""},
                                  {"path", "/a%20b/c%2Fd.png"},
                                  {"query", "x=%2F&y"},
                                  {"is_https", "0"},
                                  {"body_length", "0"},
                                  {"body", ""}}},
                      FieldsCase{
                          "ChunkedBodyArrivesWhole",
                          {},
                          Request("POST", "/dados", std::string(1000, 'k')).Chunked(),
                          {{"method", "POST"}, {"path", "/dados"}, {"query", ""}, {"body_length", "1000"}}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

struct BaseCase {
    std::string name;
    // Empty for a site at the root; otherwise it starts with a slash and has none at the end.
    std::string urlBase;
    std::string target;
    int expectedStatus;
    // Stays empty for a 404, where it is not compared.
    std::string expectedPathOrLocation;  // the path the library saw, or where the redirect points
};

void PrintTo(const BaseCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostUrlBaseTest : public ::testing::TestWithParam<BaseCase> {};

// The three outcomes are told apart by status: a 200 comes from the library, a 302 sends the
// visitor to the base, and anything else must come from the host itself.
TEST_P(HostUrlBaseTest, ServesOnlyUnderTheBase) {
    const BaseCase& testCase = GetParam();
    const RunningHost host = StartHost({"--url-base", testCase.urlBase});
    // The announced address always ends in a slash, so an empty base gives just the root.
    EXPECT_EQ(host.siteUrl, "http://127.0.0.1:" + std::to_string(host.port) + testCase.urlBase + "/");

    const Answer answer = Send(host.port, Request("GET", testCase.target));
    ASSERT_EQ(answer.status, testCase.expectedStatus) << answer.body;
    if (answer.status == 200) {
        EXPECT_EQ(ParseEcho(answer.body)["path"], testCase.expectedPathOrLocation);
    } else if (answer.status == 302) {
        EXPECT_EQ(answer.Header("Location"), testCase.expectedPathOrLocation);
    } else {
        // The extension's echo contains "path=", so finding it here would mean that the request
        // got past the host.
        EXPECT_EQ(answer.body.find("path="), std::string::npos) << "the library answered";
    }
}

// The base matches whole path segments and exact case. "/certificacao/img/logo.png" leaves
// "/img/logo.png", "/certificacao" alone leaves an empty path and is served, not redirected, while
// "/certificacaox" is a different word and gets 404. Only "/" is redirected, and its query goes
// along.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostUrlBaseTest,
    ::testing::Values(BaseCase{"RootSiteRoot", "", "/", 200, "/"},
                      BaseCase{"RootSiteDeepPath", "", "/x/y.css", 200, "/x/y.css"},
                      BaseCase{"RootRedirectsToBase", "/certificacao", "/", 302, "/certificacao/"},
                      BaseCase{"RootRedirectKeepsQuery", "/certificacao", "/?a=1", 302, "/certificacao/?a=1"},
                      BaseCase{"BaseWithSlash", "/certificacao", "/certificacao/", 200, "/"},
                      BaseCase{"BaseWithoutSlash", "/certificacao", "/certificacao", 200, ""},
                      BaseCase{"UnderBase", "/certificacao", "/certificacao/img/logo.png", 200,
                               "/img/logo.png"},
                      BaseCase{"BaseAsPrefixOfAWord", "/certificacao", "/certificacaox", 404, ""},
                      BaseCase{"OtherPath", "/certificacao", "/outra/pagina", 404, ""},
                      BaseCase{"BaseIsCaseSensitive", "/certificacao", "/Certificacao/", 404, ""}),
    [](const auto& info) { return info.param.name; });

// Bases may nest, so the choice cannot depend on the order of the arguments:
// "/certificacao/servico/questionario" starts with two of the bases and goes to the longer one.
TEST(HostLibrariesTest, EachRequestGoesToTheLibraryWithTheLongestBaseThatStartsItsPath) {
    // A copy is a library of its own: loaded, started and answering apart from the first.
    testing::TemporaryFolder folder;
    const std::string service = (folder.Path() / "libservice.so").string();
    const std::string third = (folder.Path() / "libthird.so").string();
    std::filesystem::copy_file(HOST_TEST_EXTENSION, service);
    std::filesystem::copy_file(HOST_TEST_EXTENSION, third);
    // Each --url-base belongs to the library before it; the first one goes with the library that
    // StartHost brings itself.
    const RunningHost host =
        StartHost({"--url-base", "/certificacao", "--library", service, "--url-base", "/certificacao/servico",
                   "--library", third, "--url-base", "/velario"});
    // With several libraries, the announced address is that of the first base.
    EXPECT_EQ(host.siteUrl, "http://127.0.0.1:" + std::to_string(host.port) + "/certificacao/");
    struct Case {
        std::string target;
        int status;
        std::string urlBase;
        std::string path;
    };
    // "/certificacao/servicos" starts with the text of the longer base but not with its whole last
    // segment, so it falls back to "/certificacao" and keeps "/servicos" as its path. "/velarios"
    // has no shorter base to fall back to and gets 404.
    const std::vector<Case> cases = {
        {"/certificacao/pagina", 200, "/certificacao", "/pagina"},
        {"/certificacao/servico/questionario?produto=1", 200, "/certificacao/servico", "/questionario"},
        {"/certificacao/servicos", 200, "/certificacao", "/servicos"},
        {"/velario", 200, "/velario", ""},
        {"/velario/listafase1", 200, "/velario", "/listafase1"},
        {"/velarios", 404, "", ""},
        {"/", 302, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Answer answer = Send(host.port, Request("GET", c.target));
        ASSERT_EQ(answer.status, c.status) << answer.body;
        // Redirects and refusals come from the host and carry no echo to parse.
        if (c.status != 200) continue;
        auto echo = ParseEcho(answer.body);
        EXPECT_EQ(echo["url_base"], c.urlBase);
        EXPECT_EQ(echo["path"], c.path);
    }
    // The root leads to the first library's base, the same one the announced address has.
    EXPECT_EQ(Send(host.port, Request("GET", "/")).Header("Location"), "/certificacao/");
}

// ---------------------------------------------------------------------------

class HostCallbacksTest : public ::testing::Test {
  protected:
    // Every test gets a host of its own at the root, so state kept by the extension does not pass
    // from one test to another.
    void SetUp() override { host_ = StartHost({}); }
    RunningHost host_;
};

// A 303 makes the browser fetch the new address with GET, so reloading the page does not post the
// form again.
TEST_F(HostCallbacksTest, RedirectIsSeeOtherWithItsHeaders) {
    const Answer answer = Send(host_.port, Request("POST", "/redirect", "a=1"));
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(answer.Header("Location"), "/destino?x=1");
    // Two cookies need two Set-Cookie fields, since they cannot be joined with a comma like other
    // headers. equal_range yields them in the order they were stored, so the comparison covers
    // order as well.
    const auto [first, last] = answer.headers.equal_range("Set-Cookie");
    std::vector<std::string> cookies;
    for (auto it = first; it != last; ++it) cookies.push_back(it->second);
    EXPECT_EQ(cookies, (std::vector<std::string>{"sessao=abc; Path=/", "tema=claro"}));
}

// The library returned without calling back. The client must still get an answer, so the host
// writes a plain text one of its own.
TEST_F(HostCallbacksTest, NoAnswerFromTheLibraryIs500) {
    const Answer answer = Send(host_.port, Request("GET", "/silent"));
    EXPECT_EQ(answer.status, 500);
    EXPECT_NE(answer.body.find("site"), std::string::npos) << answer.body;
    EXPECT_EQ(answer.Header("Content-Type").rfind("text/plain", 0), 0u);
}

// The extension answers /twice, then tries to answer again and remembers what the host returned.
// Those codes cannot travel in the first answer, which is already given, so a second request
// fetches them.
TEST_F(HostCallbacksTest, SecondAnswerIsRefused) {
    // One session for both exchanges, so that they share a connection.
    Poco::Net::HTTPClientSession session("127.0.0.1", host_.port);
    session.setTimeout(kSocketTimeout);
    const Answer first = Exchange(session, Request("GET", "/twice"));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "first");
    // On the same connection: a stray second answer would show up here.
    const Answer result = Exchange(session, Request("GET", "/twice-result"));
    ASSERT_EQ(result.status, 200);
    int write = 0;
    int redirect = 0;
    // sscanf returns how many numbers it read; fewer than 2 means that the text is not the
    // expected report and the zeros above are still in place.
    ASSERT_EQ(std::sscanf(result.body.c_str(), "write=%d redirect=%d", &write, &redirect), 2) << result.body;
    // Zero is the code for an accepted call, so both second answers must give something else.
    EXPECT_NE(write, 0);
    EXPECT_NE(redirect, 0);
    // -1 stands for a call that did not take place. It is nonzero too and would otherwise pass for
    // a refusal.
    EXPECT_NE(write, -1) << "second call never made";
}

// The extension makes a series of calls with bad arguments and then answers properly with their
// codes. The 200 shows that a refused call does not use up the one answer a request may have.
TEST_F(HostCallbacksTest, BadArgumentsAreRefusedAndLeaveTheAnswerOpen) {
    const Answer answer = Send(host_.port, Request("GET", "/invalid-arguments"));
    ASSERT_EQ(answer.status, 200);
    std::istringstream results(answer.body);
    std::string result;
    // Results are separated by white space, each a name, an equals sign and a code.
    while (results >> result) {
        SCOPED_TRACE(result);
        // Without an equals sign find gives npos, and npos + 1 wraps to 0: the whole word is then
        // taken as the code.
        const std::string code = result.substr(result.find('=') + 1);
        EXPECT_NE(code, "0");
    }
    // A refused call must leave nothing behind: none of the headers it tried to set may show up in
    // the answer that was accepted later.
    EXPECT_EQ(answer.headers.count("X-Injected"), 0u);
    EXPECT_EQ(answer.headers.count("Set-Cookie"), 0u);
    EXPECT_EQ(answer.headers.count("X"), 0u);
}

// ---------------------------------------------------------------------------

struct SizeCase {
    std::string name;
    Request request;
    int expectedStatus;
};

void PrintTo(const SizeCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostRequestSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The refusal texts below spell this number out, so it has to change together with them.
constexpr std::size_t kTestLimit = 1000;

// The limit is inclusive and concerns the body alone: 1000 bytes reach the library, 1001 do not.
// The header does not count towards it.
TEST_P(HostRequestSizeTest, BodyBeyondLimitIs413) {
    const SizeCase& testCase = GetParam();
    const RunningHost host = StartHost({"--max-request-bytes", std::to_string(kTestLimit)});
    const Answer answer = Send(host.port, testCase.request);
    ASSERT_EQ(answer.status, testCase.expectedStatus) << answer.body;
    if (answer.status == 200) {
        // The library's own count of the body is compared, which shows that a body at the limit
        // arrives uncut, chunked or not.
        EXPECT_EQ(ParseEcho(answer.body)["body_length"], std::to_string(testCase.request.body.size()));
    } else {
        // The refusal is written in Portuguese and in English, with the configured limit in both.
        EXPECT_NE(answer.body.find("limite é de 1000 bytes"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find("limit is 1000 bytes"), std::string::npos) << answer.body;
    }
    // The host still serves others afterwards.
    EXPECT_EQ(Send(host.port, Request("GET", "/")).status, 200);
}

// A declared length can be refused before any of the body is read. A chunked body declares none,
// so the host has to count while it reads, and 3000 bytes must run into the limit on the way.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostRequestSizeTest,
    ::testing::Values(
        SizeCase{"LengthAtLimit", Request("POST", "/form", std::string(kTestLimit, 'a')), 200},
        SizeCase{"LengthOverLimit", Request("POST", "/form", std::string(kTestLimit + 1, 'a')), 413},
        // Only the headers are sent: a host that waited for the body would time out.
        SizeCase{"HugeLengthAnnouncedNothingSent", Request("POST", "/form").Announcing(std::int64_t{1} << 40),
                 413},
        SizeCase{"ChunkedAtLimit", Request("POST", "/form", std::string(kTestLimit, 'c')).Chunked(), 200},
        SizeCase{"ChunkedOverLimit", Request("POST", "/form", std::string(3 * kTestLimit, 'c')).Chunked(),
                 413}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

// The host reads at most 100 header fields, names of 256 characters and
// values of 8192 (a folded value counts whole); the request below brings two fields.
constexpr std::size_t kFieldLimit = 100;
constexpr std::size_t kNameLimit = 256;
constexpr std::size_t kValueLimit = 8192;

// Adds 4 bytes to the name and value; HeaderOfSize counts on exactly that.
std::string Field(const std::string& name, const std::string& value) {
    return name + ": " + value + "\r\n";
}

// The given fields must each end in CR LF already, as Field leaves them; the last CR LF here is
// the blank line that ends the header. Host and Connection count towards the limit on fields.
std::string RequestWithFields(const std::string& fields) {
    return "GET /certificacao/pagina HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + fields + "\r\n";
}

/// count cookies of cookieBytes bytes each ("c007=" filled up with the letter v), in one Cookie field or
/// one field each.
std::string Cookies(std::size_t count, std::size_t cookieBytes, bool oneField) {
    std::string fields;
    std::string joined;
    for (std::size_t index = 0; index < count; ++index) {
        // The name and equals sign take 5 bytes up to index 999, so cookieBytes must be at least
        // 5: the unsigned subtraction below would wrap. With 80 bytes, 75 letters are added.
        std::string cookie = fmt::format("c{:03}=", index);
        cookie += std::string(cookieBytes - cookie.size(), 'v');
        if (oneField)
            joined += (joined.empty() ? "" : "; ") + cookie;
        else
            fields += Field("Cookie", cookie);
    }
    // 120 cookies of 80 bytes joined by "; " make 120 * 80 + 119 * 2 = 9838 bytes, past the limit
    // on a value; as single fields each is short and it is their number that is too high.
    return oneField ? Field("Cookie", joined) : fields;
}

/// A request whose header, from the start line to the blank line after the fields, has exactly size bytes.
std::string HeaderOfSize(std::size_t size) {
    // The request without extra fields has 73 bytes, blank line included; only the rest is filled
    // up.
    const std::string start = RequestWithFields("");
    std::string fields;
    // For 64 KiB, 65463 bytes are left to fill: eight fields of 8014 bytes take 64112, and a ninth
    // with a value of 1337 takes the last 1351. Neither the number of fields nor a value comes
    // near its own limit, so only the total size can decide. A size above the bare request must
    // leave room for at least one field with its 14 bytes of name and punctuation.
    for (int index = 0; start.size() + fields.size() < size; ++index) {
        const std::string name = fmt::format("X-Campo-{:02}", index);
        // Taken anew on each round. It is unsigned, and the loop condition keeps it above zero.
        const std::size_t left = size - start.size() - fields.size();
        const std::size_t empty = name.size() + 4;  // ": " and CR LF
        // Fields of 8000 bytes; the last two share what is left so that neither is too short to fit.
        std::size_t value =
            left - empty <= 8000 ? left - empty : std::min<std::size_t>(8000, left - empty - 40);
        fields += Field(name, std::string(value, 'v'));
    }
    return RequestWithFields(fields);
}

// Names differ, so no two fields can be merged and the host sees exactly count of them besides the
// two of RequestWithFields.
std::string NumberedFields(std::size_t count) {
    std::string fields;
    for (std::size_t index = 0; index < count; ++index)
        fields += Field(fmt::format("X-Campo-{}", index), "v");
    return fields;
}

struct HeaderCase {
    std::string name;
    std::string request;  // as sent
    int expectedStatus;
    // Looked for only in a 400; the page of a 431 is the same for every case and is checked in the
    // test itself.
    std::string expectedText = "Pedido inválido";  // in a 400 answer
    // Ends the client's side after the request, so that the host meets the end of the input in the
    // middle of the header instead of waiting for more.
    bool thenStopSending = false;
};

void PrintTo(const HeaderCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostRequestHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// A header can fail in two ways: too large gets 431 and a page for the visitor, malformed or cut
// short gets 400 and plain text. In both cases the host has to answer before it closes, or a
// browser would show only a connection error.
TEST_P(HostRequestHeaderTest, HeaderBeyondTheLimitsGetsAPageThatSaysWhy) {
    const HeaderCase& testCase = GetParam();
    const RunningHost host = StartHost({"--url-base", "/certificacao"});
    // Sent as raw bytes, because an HTTP client library would not produce broken request lines or
    // exact header sizes.
    const Answer answer = RawExchange(host.port, testCase.request, testCase.thenStopSending);
    ASSERT_EQ(answer.status, testCase.expectedStatus) << answer.body;

    if (answer.status == 200) {
        // Every field reached the library whole.
        EXPECT_EQ(ParseEcho(answer.body)["path"], "/pagina");
        // Walks through the request as sent and looks up each field in the echo, so a value cut at
        // the limit would be noticed.
        std::istringstream lines(testCase.request);
        std::string line;
        // Skips the request line, which is not a field.
        std::getline(lines, line);
        // getline removes only the LF, so the blank line that ends the header reads as a lone CR.
        while (std::getline(lines, line) && line != "\r") {
            const auto colon = line.find(": ");
            // Drops the colon, the blank and the CR. For "X-Campo-0: v" with its CR the size is 13
            // and the colon is at 9, so 13 - 9 - 3 = 1 character is taken from position 11.
            const std::string echoed = "header." + line.substr(0, colon) + "=" +
                                       line.substr(colon + 2, line.size() - colon - 3) + "\n";
            EXPECT_NE(answer.body.find(echoed), std::string::npos) << echoed.substr(0, 80);
        }
    } else {
        // icompare gives 0 for equal texts, whatever their case. The rest of a refused header may
        // be unread, so the connection cannot carry another request.
        EXPECT_EQ(Poco::icompare(answer.Header("Connection"), "close"), 0) << answer.Header("Connection");
        if (answer.status == 431) {
            EXPECT_EQ(answer.reason, "Request Header Fields Too Large");
            EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
            // The usual cause is a browser with too many cookies, so the page is in the visitor's
            // language, says how to delete them and links to the start of the site.
            for (const std::string expected :
                 {"<html lang=\"pt-BR\">", "<title>Pedido grande demais</title>",
                  "mais dados do que o site aceita", "cookies",
                  "apague os cookies deste site no navegador e abra o endereço novamente",
                  "<a href=\"/certificacao/\">"})
                EXPECT_NE(answer.body.find(expected), std::string::npos) << expected << "\n" << answer.body;
        } else {
            EXPECT_EQ(answer.Header("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_NE(answer.body.find(testCase.expectedText), std::string::npos) << answer.body;
        }
    }
    // The host still serves others afterwards.
    EXPECT_EQ(Send(host.port, Request("GET", "/certificacao/")).status, 200);
}

// Pairs sit on both sides of each limit. With Host and Connection, 98 numbered fields make 100 and
// pass, 99 make 101. The folded value has 8092 and 200 letters: each line fits, together they do
// not. The 80 KiB header has 13 fields, each within its limits, so only the 64 KiB total refuses
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostRequestHeaderTest,
    ::testing::Values(
        HeaderCase{"CookieValueAtLimit", RequestWithFields(Field("Cookie", std::string(kValueLimit, 'v'))),
                   200},
        HeaderCase{"CookieValueJustPastLimit",
                   RequestWithFields(Field("Cookie", std::string(kValueLimit + 1, 'v'))), 431},
        HeaderCase{"CookieOf9000Bytes", RequestWithFields(Field("Cookie", std::string(9000, 'v'))), 431},
        HeaderCase{"FoldedValuePastLimit",
                   RequestWithFields(Field("X-Dobrado", std::string(kValueLimit - 100, 'a') + "\r\n " +
                                                            std::string(200, 'b'))),
                   431},
        HeaderCase{"FieldsAtLimit", RequestWithFields(NumberedFields(kFieldLimit - 2)), 200},
        HeaderCase{"FieldsJustPastLimit", RequestWithFields(NumberedFields(kFieldLimit - 1)), 431},
        HeaderCase{"120CookieFieldsOf80Bytes", RequestWithFields(Cookies(120, 80, false)), 431},
        HeaderCase{"120CookiesOf80BytesInOneField", RequestWithFields(Cookies(120, 80, true)), 431},
        // Most of it still unread when the answer goes out: closing then would reset the connection.
        HeaderCase{"300CookieFieldsOf1000Bytes", RequestWithFields(Cookies(300, 1000, false)), 431},
        HeaderCase{"HeaderOfExactly64KiB", HeaderOfSize(64 * 1024), 200},
        HeaderCase{"HeaderOneByteOver64KiB", HeaderOfSize(64 * 1024 + 1), 431},
        HeaderCase{"HeaderOf80KiBInFieldsWithinTheirLimits", HeaderOfSize(80 * 1024), 431},
        HeaderCase{"NameAtLimit", RequestWithFields(Field(std::string(kNameLimit, 'N'), "v")), 200},
        HeaderCase{"NameJustPastLimit", RequestWithFields(Field(std::string(kNameLimit + 1, 'N'), "v")), 431},
        HeaderCase{"RequestLineWithoutTarget", "GARBAGE\r\n\r\n", 400},
        HeaderCase{"VersionTooLong", "GET /certificacao/pagina HTTP/1.1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        HeaderCase{"CutShortByTheClient", "GET /certificacao/pagina HTT", 400, "Pedido incompleto", true}),
    [](const auto& info) { return info.param.name; });

// The base goes into an attribute of the 431 page. Unescaped, its quotation mark would end the
// href early and the link would lead elsewhere.
TEST(HostRequestHeaderPageTest, LinkToTheStartIsEscaped) {
    const RunningHost host = StartHost({"--url-base", "/a&\"b"});
    const Answer answer =
        RawExchange(host.port, "GET / HTTP/1.1\r\n" + Field("Cookie", std::string(9000, 'v')) + "\r\n");
    ASSERT_EQ(answer.status, 431);
    EXPECT_NE(answer.body.find("<a href=\"/a&amp;&quot;b/\">"), std::string::npos) << answer.body;
}

// ---------------------------------------------------------------------------

TEST(HostIdleConnectionsTest, MoreIdleConnectionsThanThreadsDoNotStallANewClient) {
    // With only two threads, the four connections opened below would take them all if a connection
    // held a thread while it has nothing to ask.
    const RunningHost host = StartHost({"--threads", "2", "--keep-alive-seconds", "1"});

    // Keep-alive connections left idle after an answer, as browsers do.
    std::vector<std::unique_ptr<Poco::Net::HTTPClientSession>> idle;
    for (int index = 0; index < 2; ++index) {
        // A Poco session can be neither copied nor moved, so the vector holds pointers. They live
        // to the end of the test, which keeps the connections open.
        auto session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", host.port);
        session->setTimeout(kSocketTimeout);
        session->setKeepAlive(true);
        // The answer must be complete first; only then is the connection idle rather than busy
        // with a request.
        ASSERT_EQ(Exchange(*session, Request("GET", "/")).status, 200);
        idle.push_back(std::move(session));
    }
    // Spare connections that never send anything, as browsers open ahead of time.
    std::vector<Poco::Net::StreamSocket> silent;
    // The constructor connects. Nothing is sent, so the host holds connections without even the
    // start of a request.
    for (int index = 0; index < 2; ++index)
        silent.emplace_back(Poco::Net::SocketAddress("127.0.0.1", host.port));

    Poco::Net::HTTPClientSession fresh("127.0.0.1", host.port);
    // Bounds the wait, so that a stalled host fails the test instead of hanging it.
    fresh.setTimeout(Poco::Timespan(8, 0));
    const Answer answer = Exchange(fresh, Request("GET", "/novo"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(ParseEcho(answer.body)["path"], "/novo");
}

// ---------------------------------------------------------------------------

class HostStopTest : public ::testing::TestWithParam<int> {};

// Stopping has an order: the running request finishes and its client gets the answer, then the
// library is terminated, then the process exits with 0. The extension leaves marker files in a
// folder, through which the test sees what happens inside the host.
TEST_P(HostStopTest, SignalFinishesRunningRequestThenTerminatesLibrary) {
    const TemporaryFolder markers;
    RunningHost host = StartHost({}, {"HOST_TEST_MARKER_DIR=" + markers.Path().string()});

    // An idle keep-alive connection stays open during the stop; it must not hold the exit up until
    // kExitTimeout.
    Poco::Net::HTTPClientSession idle("127.0.0.1", host.port);
    idle.setTimeout(kSocketTimeout);
    idle.setKeepAlive(true);
    ASSERT_EQ(Exchange(idle, Request("GET", "/")).status, 200);

    // On a thread of its own, as Send returns only with the answer and the signal has to arrive
    // before that.
    auto running = std::async(std::launch::async, [&] { return Send(host.port, Request("GET", "/sleep")); });
    // Without this wait the signal could overtake the request, and the test would pass or fail by
    // chance.
    ASSERT_TRUE(WaitForFile(markers.Path() / "request-started", 5s));
    host.process->Signal(GetParam());

    const Answer answer = running.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "slept");
    // Empty when the time runs out, which is why it is checked before it is read.
    const auto exitCode = host.process->WaitForExit(kExitTimeout);
    ASSERT_TRUE(exitCode.has_value()) << "webhost did not stop";
    EXPECT_EQ(*exitCode, 0) << host.process->Errors();
    // Once, and only after the running request had returned.
    EXPECT_EQ(ReadFile(markers.Path() / "terminated"), "terminated active=0\n");
}

// Both signals must stop the host in the same way: one comes from service managers, the other from
// Ctrl+C.
INSTANTIATE_TEST_SUITE_P(Signals, HostStopTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// ---------------------------------------------------------------------------

struct StartupCase {
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int expectedExitCode;
    std::string expectedText;  // in standard output or error
};

void PrintTo(const StartupCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostStartupTest : public ::testing::TestWithParam<StartupCase> {};

// Every case must end by itself, with its own exit code and a text that names the cause, before
// any site is announced. Help is among them because it also ends without serving.
TEST_P(HostStartupTest, RefusesWhatItCannotServe) {
    const StartupCase& testCase = GetParam();
    const TemporaryFolder markers;
    std::vector<std::string> environment = testCase.environment;
    // Added for every case, so that a library terminated by mistake would have a place to leave
    // its marker.
    environment.push_back("HOST_TEST_MARKER_DIR=" + markers.Path().string());

    ChildProcess process(WEBHOST_EXECUTABLE, testCase.arguments, environment);
    const auto exitCode = process.WaitForExit(kExitTimeout);
    ASSERT_TRUE(exitCode.has_value()) << "webhost kept running";
    EXPECT_EQ(*exitCode, testCase.expectedExitCode) << process.Errors();
    // Both streams are searched together, since help and errors need not go to the same one.
    EXPECT_NE((process.Output() + process.Errors()).find(testCase.expectedText), std::string::npos)
        << process.Output() << process.Errors();
    // Help is the only case with exit code 0 and has no error line to show.
    if (testCase.expectedExitCode != 0) {
        EXPECT_NE(process.Errors().find(" ERRO  webhost: "), std::string::npos) << process.Errors();
    }
    // The host announces its address with this text once it serves, so it must be absent here.
    EXPECT_EQ(process.Output().find("Site em"), std::string::npos);
    EXPECT_FALSE(fs::exists(markers.Path() / "terminated")) << "a library that never started was terminated";
}

// Exit code 2 is for a bad command line, 1 for a start that failed. Port 0 lets the system pick a
// free port, so a port in use cannot be the reason for any of these failures.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostStartupTest,
    ::testing::Values(
        StartupCase{"Help", {"--help"}, {}, 0, "--url-base"},
        StartupCase{"BadOption", {"--library", HOST_TEST_EXTENSION, "--threads", "0"}, {}, 2, "--threads"},
        StartupCase{
            "MissingLibrary", {"--library", "/nonexistent/libsite.so", "--port", "0"}, {}, 1, "cannot load"},
        StartupCase{"LibraryWithoutAnEntryPoint",
                    {"--library", HOST_TEST_INCOMPLETE_EXTENSION, "--port", "0"},
                    {},
                    1,
                    "TerminateExtension"},
        StartupCase{"OtherInterfaceVersion",
                    {"--library", HOST_TEST_EXTENSION, "--port", "0"},
                    {"HOST_TEST_INTERFACE_VERSION=2"},
                    1,
                    "interface version 2"},
        StartupCase{
            "UnopenableLog",
            {"--library", HOST_TEST_EXTENSION, "--port", "0", "--log", "/nonexistent/logs/webhost.log"},
            {},
            1,
            "cannot open the log file '/nonexistent/logs/webhost.log'"}),
    [](const auto& info) { return info.param.name; });

TEST(HostStartupPortTest, PortTakenByAnotherHostFailsTheStart) {
    // Must stay in scope: it holds the port while the second host tries to take it.
    const RunningHost first = StartHost({});
    ChildProcess second(WEBHOST_EXECUTABLE,
                        {"--library", HOST_TEST_EXTENSION, "--port", std::to_string(first.port)});
    const auto exitCode = second.WaitForExit(kExitTimeout);
    ASSERT_TRUE(exitCode.has_value()) << "a second host started on a taken port";
    EXPECT_EQ(*exitCode, 1);
    EXPECT_NE(second.Errors().find(" ERRO  webhost: "), std::string::npos) << second.Errors();
    // The message has the address, the port and the system's own reason, so an operator can see
    // which setting clashes.
    EXPECT_NE(second.Errors().find("cannot listen on 127.0.0.1 port " + std::to_string(first.port) +
                                   ": Address already in use"),
              std::string::npos)
        << second.Errors();
}

// ---------------------------------------------------------------------------

std::vector<std::string> ReadLines(const fs::path& path) {
    // A file that cannot be opened gives no lines at all, which the caller notices by the count.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Causes one event of each kind in a fixed order, stops the host and compares the whole log.
// Secrets are planted in the queries and in the cookie, and none may turn up in the file.
TEST(HostLogTest, FileGetsTheHostsAndTheLibrarysLinesWithoutSecrets) {
    const TemporaryFolder folder;
    const fs::path logFile = folder.Path() / "webhost.log";
    // The temporary stream is closed at the end of this statement, so the line is on disk before
    // the host starts. It must survive: the host appends.
    std::ofstream(logFile) << "linha anterior\n";
    RunningHost host =
        StartHost({"--url-base", "/certificacao", "--max-request-bytes", "10", "--log", logFile.string()});

    // 9007 bytes, past the 8192 a value may have, so the host refuses the request; the run of k is
    // searched for in the log at the end.
    const std::string cookie = "sessao=" + std::string(9000, 'k');
    ASSERT_EQ(
        RawExchange(host.port,
                    "GET /certificacao/s/0123456789abcdef0123456789/relatorio1234?token=segredo HTTP/1.1\r\n"
                    "Host: 127.0.0.1\r\nCookie: " +
                        cookie + "\r\n\r\n")
            .status,
        431);
    ASSERT_EQ(Send(host.port, Request("GET", "/certificacao/silent")).status, 500);
    // 100 bytes against the limit of 10 set above. The query holds a secret and must be missing
    // from the line logged for this refusal.
    ASSERT_EQ(
        Send(host.port, Request("POST", "/certificacao/form?senha=segredo", std::string(100, 'b'))).status,
        413);
    ASSERT_EQ(Send(host.port, Request("GET", "/certificacao/log")).status, 200);
    ASSERT_EQ(Send(host.port, Request("GET", "/certificacao/pagina?token=segredo")).status, 200);
    // Only after the exit is the log complete, with the lines about the stop itself.
    host.process->Signal(SIGTERM);
    // An empty optional is not equal to 0, so a host that fails to stop in time fails here too.
    ASSERT_EQ(host.process->WaitForExit(kExitTimeout), 0);
    EXPECT_EQ(host.process->Errors(), "") << "a line missed the file";

    // One line per event worth an operator's eye, in order; served requests have none.
    const std::string port = std::to_string(host.port);
    // Each text starts at the blank after the timestamp. Queries are gone, and the long segments
    // of the first path are cut to six characters, since such parts may identify a session or a
    // document.
    const std::vector<std::string> expected = {
        "linha anterior",
        " INFO  webhost: Site em http://127.0.0.1:" + port + "/certificacao/ (endereço 127.0.0.1, porta " +
            port + ", base /certificacao), biblioteca " + HOST_TEST_EXTENSION + ": host test extension",
        " AVISO webhost: 127.0.0.1 GET /certificacao/s/012345…/relato…: 431 cabeçalho do pedido grande "
        "demais (",
        " ERRO  webhost: 127.0.0.1 GET /certificacao/silent: 500 o site não deu resposta",
        " AVISO webhost: 127.0.0.1 POST /certificacao/form: 413 corpo acima do limite de 10 bytes",
        " INFO  site: linha da biblioteca",
        " INFO  webhost: SIGTERM recebido: drenando por até 20 s (sessões novas recebem 503)",
        " INFO  webhost: parado (0 pedidos cortados)",
    };
    const std::vector<std::string> lines = ReadLines(logFile);
    // Asserted, because the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << ReadFile(logFile);
    EXPECT_EQ(lines[0], expected[0]);
    // Local time with milliseconds and a numeric offset; a Z for UTC would not match.
    static const std::regex timestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    // Starts at 1: the line from before the host has no timestamp.
    for (std::size_t index = 1; index < lines.size(); ++index) {
        SCOPED_TRACE(lines[index]);
        const auto blank = lines[index].find(' ');
        EXPECT_TRUE(std::regex_match(lines[index].substr(0, blank), timestamp));
        // Compares only as many bytes as the expected text has, so what follows may vary, such as
        // the rest after "demais (".
        EXPECT_EQ(lines[index].compare(blank, expected[index].size(), expected[index]), 0) << expected[index];
    }
    // The whole file is searched, so a secret in the unchecked end of a line is found as well.
    const std::string text = ReadFile(logFile);
    EXPECT_EQ(text.find("segredo"), std::string::npos);
    EXPECT_EQ(text.find("kkkkkk"), std::string::npos);
}

// The log may name visitors' addresses and paths, so others get no access and the group may only
// read.
TEST(HostLogTest, NewFileGetsMode0640) {
    const TemporaryFolder folder;
    const fs::path logFile = folder.Path() / "novo.log";
    RunningHost host = StartHost({"--log", logFile.string()});
    host.process->Signal(SIGTERM);
    ASSERT_EQ(host.process->WaitForExit(kExitTimeout), 0);

    // The host inherits this process's umask, which may take more away.
    const mode_t mask = umask(0);
    umask(mask);
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat status {};
    ASSERT_EQ(stat(logFile.c_str(), &status), 0);
    // 0777 drops the file type bits. With a mask of 022 the mode stays 0640, with 077 it becomes
    // 0600.
    EXPECT_EQ(status.st_mode & 0777, 0640 & ~mask);
    EXPECT_NE(ReadFile(logFile).find(" INFO  webhost: Site em "), std::string::npos);
}

}  // namespace
}  // namespace host
