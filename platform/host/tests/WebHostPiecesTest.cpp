// A library's answer in pieces through the real webhost: chunked to an HTTP/1.1 client as the library
// writes it (the first piece out before the last is made), read to the close by an HTTP/1.0 one, and a
// library told to stop when its client is gone.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/host/tests/HostTestClient.h"
#include "platform/host/tests/RawConnection.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host {
namespace {

using namespace testing;

std::string Lines(int rows) {
    std::string text;
    for (int row = 0; row < rows; ++row) text += "linha " + std::to_string(row) + "\r\n";
    return text;
}

/// The body of chunked framing, and how many chunks carried it; -1 when the framing is broken.
std::string Unchunked(const std::string& framed, int& chunks) {
    std::string body;
    chunks = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t lineEnd = framed.find("\r\n", at);
        if (lineEnd == std::string::npos) break;
        const std::size_t size = std::stoul(framed.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0) return framed.compare(lineEnd, 4, "\r\n\r\n") == 0 ? body : (chunks = -1, body);
        if (framed.compare(lineEnd + 2 + size, 2, "\r\n") != 0) break;
        body += framed.substr(lineEnd + 2, size);
        ++chunks;
        at = lineEnd + 4 + size;
    }
    chunks = -1;
    return body;
}

class HostPiecesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = StartHost({"--url-base", "/certificacao"}, {"HOST_TEST_MARKER_DIR=" + markers_.Path().string()});
    }
    TemporaryFolder markers_;
    RunningHost host_;
};

TEST_F(HostPiecesTest, GoOutChunkedAsTheLibraryWritesThemAndTheConnectionServesOn) {
    RawConnection connection(host_.port);
    ASSERT_TRUE(connection.Send("GET /certificacao/pieces?rows=3000&wait HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The head and the first line arrive while the library waits before its second.
    ASSERT_TRUE(connection.ReadUntil("linha 0\r\n", std::chrono::seconds(5))) << connection.Pending();
    EXPECT_EQ(connection.Pending().find("linha 1\r\n"), std::string::npos);
    std::ofstream(markers_.Path() / "release") << "go";
    ASSERT_TRUE(connection.ReadUntil("\r\n0\r\n\r\n", std::chrono::seconds(10)));
    const std::string received = connection.Pending();
    const std::size_t headEnd = received.find("\r\n\r\n");
    const std::string head = received.substr(0, headEnd + 2);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: text/csv; charset=utf-8\r\n"), std::string::npos) << head;
    int chunks = 0;
    EXPECT_EQ(Unchunked(received.substr(headEnd + 4), chunks), Lines(3000));
    EXPECT_GT(chunks, 1) << "in pieces";

    // The same connection takes the next request.
    ASSERT_TRUE(connection.Send("GET /certificacao/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(connection.WaitUntilClosed(std::chrono::seconds(5)));
    EXPECT_NE(connection.Pending().find("path=/echo"), std::string::npos) << connection.Pending();
}

TEST_F(HostPiecesTest, AHeadGetsTheHeadAloneAndTheConnectionServesOn) {
    RawConnection connection(host_.port);
    ASSERT_TRUE(connection.Send("HEAD /certificacao/pieces?rows=100 HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /certificacao/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(connection.WaitUntilClosed(std::chrono::seconds(5)));
    const std::string received = connection.Pending();
    EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << received;
    EXPECT_NE(received.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << received;
    EXPECT_EQ(received.find("linha"), std::string::npos) << received;
    EXPECT_NE(received.find("path=/echo"), std::string::npos) << received;
}

TEST_F(HostPiecesTest, AnHttp10ClientReadsThemToTheClose) {
    const Answer answer = RawExchange(host_.port, "GET /certificacao/pieces?rows=500 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.status, 200) << answer.raw;
    EXPECT_FALSE(answer.Has("Transfer-Encoding"));
    EXPECT_FALSE(answer.Has("Content-Length"));
    EXPECT_EQ(answer.raw.substr(answer.raw.find("\r\n\r\n") + 4), Lines(500));
}

TEST_F(HostPiecesTest, ALibraryThatFailsHalfwayLeavesTheAnswerVisiblyShort) {
    RawConnection connection(host_.port);
    ASSERT_TRUE(connection.Send("GET /certificacao/pieces?rows=50&fail HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Closed without the last chunk: the client cannot take what came for the whole answer.
    ASSERT_TRUE(connection.WaitUntilClosed(std::chrono::seconds(5)));
    EXPECT_NE(connection.Pending().find("linha 49\r\n"), std::string::npos) << connection.Pending();
    EXPECT_EQ(connection.Pending().find("\r\n0\r\n\r\n"), std::string::npos) << connection.Pending();
}

TEST_F(HostPiecesTest, ALibraryStopsWhenItsClientIsGone) {
    {
        RawConnection connection(host_.port);
        ASSERT_TRUE(connection.Send("GET /certificacao/pieces?rows=100000000 HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(connection.ReadUntil("linha 10\r\n", std::chrono::seconds(5)));
    }
    // The host holds a bounded part of the answer: the library learns at once that nobody reads it.
    ASSERT_TRUE(WaitForFile(markers_.Path() / "pieces-stopped", std::chrono::seconds(10)));
    EXPECT_LT(std::stol(ReadFile(markers_.Path() / "pieces-stopped")), 10000000);
    // And the host serves on.
    EXPECT_EQ(Send(host_.port, Request("GET", "/certificacao/echo")).status, 200);
}

}  // namespace
}  // namespace host
