// What the host answers by itself against the real webhost: its own answers
// carry the site's security headers, HSTS goes on every answer behind HTTPS,
// and a library's static files come from memory with validators.

#include <Poco/Net/HTTPClientSession.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/RawConnection.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

using namespace testing;

// Compared as a whole, so even a change of order or spacing in the host's policy fails the tests.
const std::string kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'self'";
const std::string kStrictTransport = "max-age=31536000; includeSubDomains";
// Must equal the test extension's r/estilo.css byte for byte: its size, 22, is also the
// Content-Length expected below.
const std::string kStyleSheet = "body { color: #333; }\n";

// A missing header reads as "" and so fails the comparison too.
void ExpectSecurityHeaders(const Answer& answer) {
    EXPECT_EQ(answer.Header("Content-Security-Policy"), kPolicy);
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.Header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(answer.Header("X-Frame-Options"), "SAMEORIGIN");
}

/// Parses an answer read whole from a raw connection.
Answer Parsed(const std::string& raw) {
    Answer answer;
    answer.raw = raw;
    const auto headerEnd = raw.find("\r\n\r\n");
    // Twelve characters reach to the end of the code in "HTTP/1.1 503": nine before it and three
    // of its own. Anything shorter, such as the "" of a ReadAnswer that timed out, comes back with
    // status 0, so the test fails on its status check and stoi is never given an empty text.
    if (raw.size() < 12 || headerEnd == std::string::npos) return answer;
    answer.status = std::stoi(raw.substr(9, 3));
    // Starts after the status line. The last field's line break is the one found at headerEnd, so
    // each line has an end and the loop stops right after that field.
    std::size_t at = raw.find("\r\n") + 2;
    while (at < headerEnd) {
        const auto end = raw.find("\r\n", at);
        const std::string line = raw.substr(at, end - at);
        const auto colon = line.find(": ");
        answer.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
        at = end + 2;
    }
    answer.body = raw.substr(headerEnd + 4);
    return answer;
}

// Each of the extra fields must bring its own "\r\n". Connection: close is needed because
// RawExchange reads until the host closes.
std::string Get(const std::string& target, const std::string& fields = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n" + fields + "\r\n";
}

// ---------------------------------------------------------------------------

struct OwnAnswerCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    std::vector<std::string> hostArguments;
    /// Makes the host give its answer; returns it as received.
    std::function<Answer(std::uint16_t port)> provoke;
    int expectedStatus;
};

// GoogleTest finds this by its name and argument, and shows the case's name in messages instead of
// its raw bytes.
void PrintTo(const OwnAnswerCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostOwnAnswerTest : public ::testing::TestWithParam<OwnAnswerCase> {};

TEST_P(HostOwnAnswerTest, CarriesTheSitesSecurityHeadersAndIsNeverStored) {
    const OwnAnswerCase& testCase = GetParam();
    // --behind-https is an argument of the start, so each round needs a host of its own. A wrong
    // status ends the test there, without the second round.
    for (const bool behindHttps : {false, true}) {
        SCOPED_TRACE(behindHttps ? "behind HTTPS" : "plain");
        std::vector<std::string> arguments = testCase.hostArguments;
        if (behindHttps) arguments.push_back("--behind-https");
        const RunningHost host = StartHost(arguments);
        const Answer answer = testCase.provoke(host.port);
        ASSERT_EQ(answer.status, testCase.expectedStatus) << answer.raw;
        ExpectSecurityHeaders(answer);
        EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
        // An absent header reads as "", which is what the plain round expects.
        EXPECT_EQ(answer.Header("Strict-Transport-Security"), behindHttps ? kStrictTransport : "");
    }
}

// The sending side stays open, so the host has to answer and close without having seen the end of
// the stream.
Answer Raw(std::uint16_t port, const std::string& request) {
    return RawExchange(port, request);
}

// Some of these requests do not ask for the connection to be closed. RawExchange returns for them
// only because the host closes after its refusal; otherwise the receive timeout would throw and
// fail the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostOwnAnswerTest,
    ::testing::Values(
        OwnAnswerCase{"RedirectToTheBase",
                      {"--url-base", "/certificacao"},
                      [](std::uint16_t port) { return Raw(port, Get("/")); },
                      302},
        OwnAnswerCase{"PathUnderNoBase",
                      {"--url-base", "/certificacao"},
                      [](std::uint16_t port) { return Raw(port, Get("/outro")); },
                      404},
        OwnAnswerCase{"Malformed", {}, [](std::uint16_t port) { return Raw(port, "GARBAGE\r\n\r\n"); }, 400},
        OwnAnswerCase{"MethodNotAllowed",
                      {},
                      [](std::uint16_t port) { return Raw(port, "DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n"); },
                      405},
        OwnAnswerCase{"BodyTooLarge",
                      {"--max-request-bytes", "10"},
                      [](std::uint16_t port) {
                          // Eleven bytes, announced and sent, against a limit of ten: one too
                          // many.
                          return Raw(port,
                                     "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\n01234567890");
                      },
                      413},
        OwnAnswerCase{"HeaderTooLarge",
                      {},
                      [](std::uint16_t port) {
                          // No argument sets a limit here, so the 9000 bytes must go beyond what
                          // the host accepts by default.
                          return Raw(port, Get("/x", "Cookie: " + std::string(9000, 'c') + "\r\n"));
                      },
                      431},
        OwnAnswerCase{"TooManyConnections",
                      {"--max-connections-per-client", "1"},
                      [](std::uint16_t port) {
                          // Reading the first answer makes sure that this connection is already
                          // counted before the second one comes. It must stay open until the
                          // refusal has been read, since the limit is one. The second connection
                          // sends nothing: the 503 comes on connecting.
                          RawConnection held(port);
                          held.Send("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
                          held.ReadAnswer(kExitTimeout);
                          RawConnection refused(port);
                          return Parsed(refused.ReadAnswer(kExitTimeout));
                      },
                      503},
        OwnAnswerCase{
            "NoAnswerFromTheLibrary", {}, [](std::uint16_t port) { return Raw(port, Get("/silent")); }, 500},
        OwnAnswerCase{"HeadOfTheStartAddress",
                      {"--url-base", "/certificacao"},
                      [](std::uint16_t port) {
                          // The true stops ReadAnswer at the header, since the Content-Length of
                          // an answer to HEAD announces a body that does not follow.
                          RawConnection connection(port);
                          connection.Send("HEAD /certificacao/ HTTP/1.1\r\nHost: h\r\n\r\n");
                          return Parsed(connection.ReadAnswer(kExitTimeout, true));
                      },
                      200}),
    [](const auto& info) { return info.param.name; });

TEST(HostStrictTransportTest, BehindHttpsEveryAnswerCarriesIt) {
    const RunningHost plain = StartHost({});
    const RunningHost secure = StartHost({"--behind-https"});
    // The last target is a static file, which the host answers from memory, so the header must not
    // depend on the library having been called.
    for (const std::string target : {"/pagina", "/redirect", "/r/estilo.css"}) {
        SCOPED_TRACE(target);
        const Answer withoutProxy = RawExchange(plain.port, Get(target));
        const Answer behindProxy = RawExchange(secure.port, Get(target));
        EXPECT_GT(behindProxy.status, 0) << behindProxy.raw;
        EXPECT_FALSE(withoutProxy.Has("Strict-Transport-Security")) << withoutProxy.raw;
        EXPECT_EQ(behindProxy.Header("Strict-Transport-Security"), kStrictTransport) << behindProxy.raw;
        // Header() looks at one value only; the count rules out a second copy of the header.
        EXPECT_EQ(behindProxy.headers.count("Strict-Transport-Security"), 1u);
    }
}

// ---------------------------------------------------------------------------

class HostStaticFileTest : public ::testing::Test {
  protected:
    // The test extension learns the folder from its environment and notes each request that
    // reaches it there, which is how the tests see whether the library was called.
    void SetUp() override {
        host_ =
            StartHost({"--url-base", "/certificacao"}, {"HOST_TEST_MARKER_DIR=" + markers_.Path().string()});
    }
    // One line per request, as "GET /um". While the library has not been called there may be no
    // file, and ReadFile then gives "".
    std::string LibraryCalls() const { return ReadFile(markers_.Path() / "requests"); }

    // Declared before host_ and so destroyed after it: the folder outlives the RunningHost whose
    // library writes into it.
    TemporaryFolder markers_;
    RunningHost host_;
};

TEST_F(HostStaticFileTest, IsServedFromMemoryWithValidatorsWithoutTheLibrary) {
    const Answer answer = Send(host_.port, Request("GET", "/certificacao/r/estilo.css"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, kStyleSheet);
    EXPECT_EQ(answer.Header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(answer.Header("Content-Length"), std::to_string(kStyleSheet.size()));
    EXPECT_EQ(answer.Header("Cache-Control"), "no-cache");
    // The opening quote comes first, with no W/ before it: the tag is a strong one.
    EXPECT_TRUE(answer.Header("ETag").starts_with("\"") && answer.Header("ETag").ends_with("\""))
        << answer.Header("ETag");
    EXPECT_TRUE(answer.Header("Last-Modified").ends_with(" GMT")) << answer.Header("Last-Modified");
    ExpectSecurityHeaders(answer);

    // An empty file is still a file: it gets 200 with a length of 0 and is not passed on to the
    // library.
    const Answer empty = Send(host_.port, Request("GET", "/certificacao/r/nada.txt"));
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.Header("Content-Length"), "0");
    EXPECT_EQ(empty.body, "");
    // Checked last, so that it covers both requests.
    EXPECT_EQ(LibraryCalls(), "");
}

TEST_F(HostStaticFileTest, ConditionalRequestsGetNotModified) {
    // The tag and the time are the host's to choose, so a first plain answer supplies them for the
    // cases below.
    const Answer first = Send(host_.port, Request("GET", "/certificacao/r/estilo.css"));
    const std::string etag = first.Header("ETag");
    const std::string modified = first.Header("Last-Modified");
    // With an empty tag the cases built from it would prove nothing.
    ASSERT_FALSE(etag.empty());
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> fields;
        int expected;
    };
    // Tags are compared weakly, so W/ before the same tag makes no difference, and one match in a
    // list is enough. A time equal to Last-Modified or after it means not modified; an earlier one
    // gets the file. What is no time at all is ignored, which gives the whole file with 200.
    const std::vector<Case> cases = {
        {"same tag", {{"If-None-Match", etag}}, 304},
        {"weak form of the tag", {{"If-None-Match", "W/" + etag}}, 304},
        {"tag in a list", {{"If-None-Match", "\"outra\", " + etag}}, 304},
        {"any tag", {{"If-None-Match", "*"}}, 304},
        {"other tag", {{"If-None-Match", "\"outra\""}}, 200},
        {"same time", {{"If-Modified-Since", modified}}, 304},
        {"later time", {{"If-Modified-Since", "Fri, 31 Dec 2100 23:59:59 GMT"}}, 304},
        {"earlier time", {{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200},
        {"time in an old form", {{"If-Modified-Since", "Friday, 31-Dec-99 23:59:59 GMT"}}, 200},
        {"not a time", {{"If-Modified-Since", "ontem"}}, 200},
        // The tag decides when both are there.
        {"other tag, same time", {{"If-None-Match", "\"outra\""}, {"If-Modified-Since", modified}}, 200},
    };
    // All cases share one kept-alive connection. A 304 that wrongly sent a body would leave its
    // bytes in the stream and spoil the next answer.
    Poco::Net::HTTPClientSession session("127.0.0.1", host_.port);
    session.setTimeout(kSocketTimeout);
    session.setKeepAlive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request("GET", "/certificacao/r/estilo.css");
        for (const auto& [name, value] : c.fields) request.Header(name, value);
        const Answer answer = Exchange(session, request);
        ASSERT_EQ(answer.status, c.expected);
        // The validators and the cache rule go with the 304 as well, so the client can go on using
        // its stored copy.
        EXPECT_EQ(answer.Header("ETag"), etag);
        EXPECT_EQ(answer.Header("Cache-Control"), "no-cache");
        if (c.expected == 304) {
            EXPECT_EQ(answer.body, "");
            EXPECT_FALSE(answer.Has("Content-Type"));
        } else {
            EXPECT_EQ(answer.body, kStyleSheet);
        }
    }
    EXPECT_EQ(LibraryCalls(), "");
}

TEST_F(HostStaticFileTest, HeadAndPipelinedRequestsKeepTheirOrder) {
    RawConnection connection(host_.port);
    // Four requests go out before any answer is read. Those for files, which need no library,
    // alternate with those for the library, so a file's answer that overtook a library's would
    // show up in the wrong place. The HTTP/1.0 request has to ask for keep-alive, because that
    // version closes by default and the fourth request would get no answer.
    ASSERT_TRUE(
        connection.Send("HEAD /certificacao/r/estilo.css HTTP/1.1\r\nHost: h\r\n\r\n"
                        "GET /certificacao/um HTTP/1.1\r\nHost: h\r\n\r\n"
                        "GET /certificacao/r/estilo.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                        "GET /certificacao/dois HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    // Without the true, ReadAnswer would take the 22 bytes that the header announces from the
    // start of the next answer.
    const Answer head = Parsed(connection.ReadAnswer(kExitTimeout, true));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(kStyleSheet.size()));
    EXPECT_EQ(head.body, "");
    // The library echoes the path it was given, which no longer has the base in front.
    EXPECT_NE(connection.ReadAnswer(kExitTimeout).find("path=/um\n"), std::string::npos);
    const Answer old = Parsed(connection.ReadAnswer(kExitTimeout));
    EXPECT_EQ(old.body, kStyleSheet);
    EXPECT_EQ(old.Header("Connection"), "keep-alive");
    EXPECT_NE(connection.ReadAnswer(kExitTimeout).find("path=/dois\n"), std::string::npos);
    // Only the fourth request asked for the end, so the host closes now and not sooner.
    EXPECT_TRUE(connection.WaitUntilClosed(kExitTimeout));
    // Neither request for the file appears, and the library saw its own two in the order sent.
    EXPECT_EQ(LibraryCalls(), "GET /um\nGET /dois\n");
}

TEST_F(HostStaticFileTest, WhatIsNoneOfItsFilesGoesToTheLibrary) {
    // Near misses of a real file: another name, another method, more path after the name and other
    // letter case. The last request lacks the base, so no library is asked.
    for (const Request& request :
         {Request("GET", "/certificacao/r/outro.css"), Request("POST", "/certificacao/r/estilo.css", "x=1"),
          Request("GET", "/certificacao/r/estilo.css/mais"), Request("GET", "/certificacao/r/ESTILO.CSS"),
          Request("GET", "/r/estilo.css")}) {
        SCOPED_TRACE(request.method + " " + request.target);
        const Answer answer = Send(host_.port, request);
        EXPECT_NE(answer.body, kStyleSheet);
    }
    // Four lines for five requests: the one outside the base left none. The paths are without the
    // base.
    EXPECT_EQ(LibraryCalls(),
              "GET /r/outro.css\nPOST /r/estilo.css\nGET /r/estilo.css/mais\nGET /r/ESTILO.CSS\n");
}

TEST(HostStaticFileLibrariesTest, EachLibraryHasItsOwnAndOneWithoutTheEntryPointServesThemItself) {
    TemporaryFolder markers;
    const std::string service = (markers.Path() / "libservice.so").string();
    // The second library is a copy in the test's own folder, so it is loaded from a path of its
    // own.
    std::filesystem::copy_file(HOST_TEST_EXTENSION, service);
    const RunningHost host =
        StartHostWith(HOST_TEST_PLAIN_EXTENSION,
                      {"--url-base", "/certificacao", "--library", service, "--url-base", "/velario"},
                      {"HOST_TEST_MARKER_DIR=" + markers.Path().string()});
    const Answer fromService = Send(host.port, Request("GET", "/velario/r/estilo.css"));
    EXPECT_EQ(fromService.body, kStyleSheet);
    EXPECT_EQ(fromService.Header("Cache-Control"), "no-cache");
    // The site's library offers no files: it answers for itself, as before.
    const Answer fromSite = Send(host.port, Request("GET", "/certificacao/r/estilo.css"));
    // The echo proves that the library itself was asked and saw the path without its base.
    EXPECT_EQ(ParseEcho(fromSite.body)["path"], "/r/estilo.css");
    EXPECT_FALSE(fromSite.Has("ETag"));
    // One line for two requests: the site's library was called, while the service's file came from
    // the host without a call.
    EXPECT_EQ(ReadFile(markers.Path() / "requests"), "GET /r/estilo.css\n");
}

}  // namespace
}  // namespace host
