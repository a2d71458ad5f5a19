// Strict HTTP/1.1 framing against the real webhost: each ambiguous or
// malformed request gets its answer and a close, and nothing sent after it
// is served; HEAD, HTTP/1.0, pipelining and "100 Continue" keep working.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/RawConnection.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

using namespace testing;

// A request that must never be served: framing errors could let it through.
const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n";

// Resumes one character after each hit, so overlapping matches count: "aa" occurs twice in "aaa".
// An empty part matches at every position and at the end, which gives 4 for "abc".
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct FramingCase {
    // Becomes the end of the gtest name, so it must be unique within its list and made of letters
    // and digits.
    std::string name;
    std::string request;  // kSmuggled follows it
    int expectedStatus;
};

// gtest finds this by argument-dependent lookup, so it belongs in the namespace of the type. It
// keeps raw requests out of the failure messages, one of them over 200 KB long.
void PrintTo(const FramingCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// One host serves a whole suite: gtest calls the static setup before the first case and the
// teardown after the last, so a case must hold whatever ran before it. HostFramingAtOnceTest
// inherits the same pointer, which works because suites run one after another.
class HostFramingTest : public ::testing::TestWithParam<FramingCase> {
  protected:
    static void SetUpTestSuite() { host_ = new RunningHost(StartHost({})); }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    static RunningHost* host_;
};

RunningHost* HostFramingTest::host_ = nullptr;

TEST_P(HostFramingTest, IsRefusedWithACloseAndNothingAfterItIsServed) {
    const FramingCase& testCase = GetParam();
    // Both requests go out as one run of bytes, so a host that misjudged where the first ends, or
    // kept the connection after refusing it, would go on to read the second.
    const Answer answer = RawExchange(host_->port, testCase.request + kSmuggled);
    EXPECT_EQ(answer.status, testCase.expectedStatus) << answer.raw;
    EXPECT_TRUE(answer.raw.starts_with("HTTP/1.1 " + std::to_string(testCase.expectedStatus) + " "))
        << answer.raw.substr(0, 40);
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_EQ(Occurrences(answer.raw, "HTTP/1.1 "), 1u) << answer.raw;
    EXPECT_EQ(answer.raw.find("smuggled"), std::string::npos) << answer.raw;
    // The test library echoes the request with a path= line, so finding one shows that the request
    // got past the host.
    EXPECT_EQ(answer.raw.find("path="), std::string::npos) << "the library answered";
    if (answer.status == 405) {
        EXPECT_EQ(answer.Header("Allow"), "GET, HEAD, POST");
    }
}

// Each entry in fields brings its own CR LF; the blank line after them is added here. The body's
// length is not worked out, which lets a case announce a length that is wrong or missing.
std::string Post(const std::string& fields, const std::string& body) {
    return "POST /form HTTP/1.1\r\nHost: h\r\n" + fields + "\r\n" + body;
}

// Several of these can be read in two ways. In LengthThenChunked the length of 3 covers just the
// chunk size and its CR LF, leaving "abc" as the start of another request, while the chunked
// reading takes it all. TwoEqualLengths is refused although its values agree. GET with an asterisk
// is a 400 for its target, OPTIONS with one a 405 for its method.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostFramingTest,
    ::testing::Values(
        FramingCase{"TwoEqualLengths", Post("Content-Length: 3\r\nContent-Length: 3\r\n", "abc"), 400},
        FramingCase{"LengthList", Post("Content-Length: 3, 3\r\n", "abc"), 400},
        FramingCase{"TwoDifferentLengths", Post("Content-Length: 0\r\nContent-Length: 3\r\n", "abc"), 400},
        FramingCase{"LengthThenChunked",
                    Post("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n"),
                    400},
        FramingCase{"ChunkedThenLength",
                    Post("Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", "3\r\nabc\r\n0\r\n\r\n"),
                    400},
        FramingCase{"UnknownCoding", Post("Transfer-Encoding: gzip\r\n", "abc"), 400},
        FramingCase{"ChunkedNotLast", Post("Transfer-Encoding: chunked, gzip\r\n", "3\r\nabc\r\n0\r\n\r\n"),
                    400},
        FramingCase{
            "TwoCodingFields",
            Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n"),
            400},
        FramingCase{
            "ChunkedInHttp10",
            "POST /form HTTP/1.0\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
        FramingCase{"BadChunkSize", Post("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n"), 400},
        FramingCase{"NonNumericLength", Post("Content-Length: abc\r\n", "abc"), 400},
        FramingCase{"NegativeLength", Post("Content-Length: -3\r\n", "abc"), 400},
        FramingCase{"NoHost", "GET / HTTP/1.1\r\n\r\n", 400},
        FramingCase{"TwoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        FramingCase{"BlankBeforeColon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
        FramingCase{"AsteriskTarget", "GET * HTTP/1.1\r\nHost: h\r\n\r\n", 400},
        FramingCase{"BareLineFeeds", "GET / HTTP/1.1\nHost: h\n\n", 400},
        FramingCase{"VersionNine", "GET / HTTP/9.9\r\nHost: h\r\n\r\n", 400},
        FramingCase{"VersionTwo", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", 400},
        FramingCase{"VersionOneTwo", "GET / HTTP/1.2\r\nHost: h\r\n\r\n", 400},
        FramingCase{"Put", Post("Content-Length: 3\r\n", "abc").replace(0, 4, "PUT"), 405},
        FramingCase{"Delete", "DELETE /form HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        FramingCase{"Options", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        FramingCase{"Trace", "TRACE / HTTP/1.1\r\nHost: h\r\n\r\n", 405},
        FramingCase{"Connect", "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n", 405}),
    [](const auto& info) { return info.param.name; });

// Requests the parser would wait on for a CR LF that never comes, or without
// bound: each is refused at once, not when a deadline passes (the exchange
// gives up after five seconds, before the header's or body's time is up).
class HostFramingAtOnceTest : public HostFramingTest {};

TEST_P(HostFramingAtOnceTest, IsRefusedWithoutWaitingForMore) {
    const FramingCase& testCase = GetParam();
    // Nothing follows, unlike in the base fixture's test: a further request would bring the CR LF
    // these cases lack, and could end a wait that this test is meant to expose.
    const Answer answer = RawExchange(host_->port, testCase.request);
    EXPECT_EQ(answer.status, testCase.expectedStatus) << answer.raw;
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_EQ(answer.raw.find("path="), std::string::npos) << "the library answered";
}

// In LastChunkEndingInABareLineFeed just the line of the final chunk lacks its CR; the chunk
// before it is well formed. EndlessChunkLine sends 200 * 1024 = 204800 characters after the
// semicolon and no line end, so the host has to give up on size.
const std::vector<FramingCase> kWaitingCases = {
    FramingCase{"ChunkLinesEndingInBareLineFeeds", Post("Transfer-Encoding: chunked\r\n", "3\nabc\n0\n\n"),
                400},
    FramingCase{"LastChunkEndingInABareLineFeed",
                Post("Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\n\r\n"), 400},
    FramingCase{"TrailerEndingInBareLineFeeds",
                Post("Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\nX-Fim: 1\n\n"), 400},
    FramingCase{"FieldEndingInABareLineFeed", "GET / HTTP/1.1\r\nHost: h\nX-A: 1\n\n", 400},
    FramingCase{"EndlessChunkLine",
                Post("Transfer-Encoding: chunked\r\n", "3;" + std::string(200 * 1024, 'x')), 400},
};

INSTANTIATE_TEST_SUITE_P(Alone, HostFramingAtOnceTest, ::testing::ValuesIn(kWaitingCases),
                         [](const auto& info) { return info.param.name; });
// Followed by another request, they must not let it through either.
INSTANTIATE_TEST_SUITE_P(FollowedByAnother, HostFramingTest, ::testing::ValuesIn(kWaitingCases),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

struct PiecesCase {
    std::string name;
    // Sent in this order, each by its own call; joined, they make the whole header. In the refused
    // cases the fault lies in the last piece, so no send comes after the host may have answered.
    std::vector<std::string> pieces;
    int expectedStatus;
};

void PrintTo(const PiecesCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class HostHeaderInPiecesTest : public ::testing::TestWithParam<PiecesCase> {};

// The same bytes get the same answer, at once, however the network cuts them; nobody ends the sending side.
TEST_P(HostHeaderInPiecesTest, IsAnsweredAsTheWholeHeaderWouldBe) {
    const PiecesCase& testCase = GetParam();
    const RunningHost host = StartHost({});
    RawConnection connection(host.port);
    for (const std::string& piece : testCase.pieces) {
        ASSERT_TRUE(connection.Send(piece));
        // Gives the host time to read this piece by itself; sent back to back, the pieces could
        // arrive as one.
        std::this_thread::sleep_for(50ms);
    }
    // Far below the host's header time limit.
    const std::string answer = connection.ReadAnswer(3s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(testCase.expectedStatus) + " "))
        << "answer: " << answer.substr(0, 60);
}

// BareLineFeedAtTheCut needs the host to remember the CR across two reads: the first LF of the
// second piece pairs with it and ends the Host line properly, the second LF stands alone and is
// refused. In BareLineFeedAfterTheCut the LF follows an h from the piece before, and the 400 must
// come although the header has no blank line yet.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostHeaderInPiecesTest,
    ::testing::Values(PiecesCase{"WellFormed", {"GET ", "/pecas HTTP/1.1\r\nHo", "st: h\r\n\r\n"}, 200},
                      PiecesCase{"BareLineFeeds", {"GET ", "/ HTTP/1.1\nHost: h\n\n"}, 400},
                      PiecesCase{"BareLineFeedInAField", {"GET / HT", "TP/1.1\r\nHost: h\nX: y\r\n\r\n"}, 400},
                      PiecesCase{"BareLineFeedAtTheCut", {"GET / HTTP/1.1\r\nHost: h\r", "\n\n"}, 400},
                      PiecesCase{"BareLineFeedAfterTheCut", {"GET / HTTP/1.1\r\nHost: h", "\n"}, 400}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------

TEST(HostFramingServedTest, Http10IsAnsweredAsHttp11AndClosed) {
    const RunningHost host = StartHost({});
    // No Host field: HTTP/1.0 does not require one, whereas the NoHost case in HTTP/1.1 is a 400.
    // The close comes without being asked for.
    const Answer answer = RawExchange(host.port, "GET /velho HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(answer.raw.starts_with("HTTP/1.1 200 OK\r\n")) << answer.raw.substr(0, 40);
    EXPECT_EQ(answer.Header("Connection"), "close");
    EXPECT_EQ(ParseEcho(answer.body)["path"], "/velho");
}

TEST(HostFramingServedTest, PipelinedRequestsAreAnsweredInOrder) {
    const RunningHost host = StartHost({});
    RawConnection connection(host.port);
    // One send carries all three, so later requests can already be waiting while the first is
    // answered. The length of 2 covers "xy", and the next byte is the G of the third request.
    ASSERT_TRUE(
        connection.Send("GET /um HTTP/1.1\r\nHost: h\r\n\r\n"
                        "POST /dois HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nxy"
                        "GET /tres HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
    for (const std::string expected : {"path=/um\n", "path=/dois\n", "path=/tres\n"}) {
        const std::string answer = connection.ReadAnswer(kExitTimeout);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 40);
        EXPECT_NE(answer.find(expected), std::string::npos) << answer;
    }
    EXPECT_TRUE(connection.WaitUntilClosed(kExitTimeout));
}

TEST(HostFramingServedTest, ContinueInvitesTheBody) {
    const RunningHost host = StartHost({});
    RawConnection connection(host.port);
    ASSERT_TRUE(connection.Send(
        "POST /form HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
    EXPECT_EQ(connection.ReadAnswer(kExitTimeout), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(connection.Send("corpo"));
    const std::string answer = connection.ReadAnswer(kExitTimeout);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 40);
    EXPECT_NE(answer.find("body=corpo\n"), std::string::npos) << answer;
}

TEST(HostFramingServedTest, HeadAnswersTheHeadersOfAGetWithoutABody) {
    const TemporaryFolder markers;
    const RunningHost host =
        StartHost({"--url-base", "/certificacao"}, {"HOST_TEST_MARKER_DIR=" + markers.Path().string()});
    // One connection carries every request of this test, so body bytes wrongly sent after a HEAD
    // would turn up in front of the next answer.
    RawConnection connection(host.port);
    ASSERT_TRUE(connection.Send("GET /certificacao/log HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string get = connection.ReadAnswer(kExitTimeout);
    ASSERT_TRUE(connection.Send("HEAD /certificacao/log HTTP/1.1\r\nHost: h\r\n\r\n"));
    const std::string head = connection.ReadAnswer(kExitTimeout, true);
    ASSERT_TRUE(get.starts_with("HTTP/1.1 200 OK\r\n")) << get;
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(get.find("\r\nContent-Length: 6\r\n"), std::string::npos) << get;
    EXPECT_NE(head.find("\r\nContent-Length: 6\r\n"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;

    // The start address would start a session on GET: HEAD there never reaches the library.
    for (const std::string target : {"/certificacao/", "/certificacao"}) {
        ASSERT_TRUE(connection.Send("HEAD " + target + " HTTP/1.1\r\nHost: h\r\n\r\n"));
        const std::string start = connection.ReadAnswer(kExitTimeout, true);
        EXPECT_TRUE(start.starts_with("HTTP/1.1 200 OK\r\n")) << start;
        EXPECT_NE(start.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << start;
    }
    // A last request with a name of its own closes the record: the host has handled it after both
    // HEADs to the start address, so their absence from the list is not a matter of timing. The
    // list holds paths without the base.
    ASSERT_TRUE(connection.Send("GET /certificacao/fim HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_NE(connection.ReadAnswer(kExitTimeout), "");
    EXPECT_EQ(ReadFile(markers.Path() / "requests"), "GET /log\nHEAD /log\nGET /fim\n");
}

}  // namespace
}  // namespace host
