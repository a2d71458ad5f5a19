#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/ConnectionContext.h"
#include "platform/host/HttpAnswer.h"
#include "platform/host/ReceivedRequest.h"

namespace host {

/// One client's connection on the event loop: it reads and checks one request
/// at a time, hands the complete request to a worker thread and writes the
/// answer in one piece, then waits for the next request. While it waits, or
/// while a slow client sends, it holds no thread.
///
/// HTTP/1.1 is read strictly: a malformed start line or field, a repeated
/// Content-Length, any Transfer-Encoding but chunked (and that together with
/// Content-Length), a bad chunk, a missing or repeated Host get 400; a
/// header beyond the field limits 431 with a page for the visitor; a body
/// beyond the limit 413; a method other than GET, HEAD and POST 405. An HTTP
/// version other than 1.0 and 1.1 is malformed. The status line always says
/// HTTP/1.1. Each refusal closes the connection and gets a line in the
/// operator's log.
///
/// Deadlines, checked by the host's sweep: the next request must start
/// within the keep-alive time, its header be whole within the header time,
/// and a body or an answer move at the minimum rate after a grace time.
/// Past them the connection is closed. All members run on the loop but Work().
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    using Clock = std::chrono::steady_clock;

    /// address is the peer's, already counted in the context's limits; the
    /// connection releases it when it closes.
    HttpConnection(boost::asio::ip::tcp::socket socket, std::string address, ConnectionContext& context);

    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void Start();

    /// Closes the connection when its current deadline has passed.
    void CheckDeadline(Clock::time_point now);

    /// The host stops: a connection waiting for or receiving a request
    /// closes now, one whose request runs after its answer.
    void Stop();

    bool Closed() const { return phase_ == Phase::Closed; }

  private:
    enum class Phase { Idle, Header, Body, Working, Writing, Draining, Closed };

    void Enter(Phase phase, std::size_t bytes = 0);
    void NewRequest();
    void Read();
    void OnRead(const boost::system::error_code& error, std::size_t received);
    void Parse();
    /// A header that came in pieces is read only once its blank line is there, which never comes when
    /// its lines end in a bare line feed: true when the part received so far has one.
    bool HeaderHasBareLineFeed();
    /// Checks a header just read; false when it refused the request.
    bool AcceptHeader();
    void RefuseMalformed(const boost::system::error_code& error);
    void Refuse(int status, const std::string& reason, HttpAnswer answer, bool requestRead = false);
    void Dispatch();
    /// On a worker thread: calls the library and posts the answer to the loop.
    void Work();
    void Write(std::string bytes, bool closeAfter, bool drainAfter);
    void OnWritten(const boost::system::error_code& error);
    /// Answers before the whole request was read end with a shut sending side
    /// and a short read of what the client still sends: closing with unread
    /// data would reset the connection and lose the answer.
    void Drain();
    void Close();

    boost::asio::ip::tcp::socket socket_;
    ConnectionContext& context_;
    /// Where the connection counts in the limits: the peer, or the client a trusted proxy names.
    std::string clientAddress_;
    const bool fromTrustedProxy_;

    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    Phase phase_ = Phase::Idle;
    Clock::time_point phaseStart_;
    std::size_t phaseBytes_ = 0;
    bool stopping_ = false;
    /// How much of the header received so far HeaderHasBareLineFeed() has looked at.
    std::size_t headerBytesChecked_ = 0;

    // Set before a request goes to a worker, read there.
    ReceivedRequest request_;
    bool keepAlive_ = true;
    bool http10_ = false;

    std::string out_;
    bool closeAfterWrite_ = false;
    bool drainAfterWrite_ = false;
    /// After "100 Continue" the body is read on.
    bool parseAfterWrite_ = false;
};

}  // namespace host
