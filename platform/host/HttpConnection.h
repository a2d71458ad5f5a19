#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/AnswerPieces.h"
#include "platform/host/ConnectionContext.h"
#include "platform/host/ExtensionRequestHandler.h"
#include "platform/host/HttpAnswer.h"
#include "platform/host/IoThread.h"
#include "platform/host/ReceivedRequest.h"

namespace host {

/// One client's connection on its I/O thread: it reads and checks one request
/// at a time, answers it itself when no library is needed (a static file, a
/// redirect, a refusal) or hands the complete request to a worker thread,
/// writes the answer, then waits for the next request. While it waits, or
/// while a slow client sends, it holds no thread.
///
/// HTTP/1.1 is read strictly: a malformed start line or field, a line ending
/// in a bare LF (also in the chunked framing), a repeated Content-Length, any
/// Transfer-Encoding but chunked (and that together with Content-Length), a
/// bad chunk, a missing or repeated Host get 400; a header beyond the field
/// limits or 64 KiB in all 431 with a page for the visitor; a body beyond the
/// limit 413; a method other than GET, HEAD and POST 405. An HTTP version
/// other than 1.0 and 1.1 is malformed. The status line always says HTTP/1.1.
/// Each refusal closes the connection and gets a line in the operator's log.
///
/// Deadlines, each connection with a timer of its own: the next request must
/// start within the keep-alive time, its header be whole within the header
/// time, and a body or an answer move at the minimum rate after a grace time.
/// Past them the connection is closed. All members run on the connection's
/// I/O thread but Work().
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    using Clock = std::chrono::steady_clock;

    /// socket belongs to thread's loop; address is the peer's, already counted
    /// in the context's limits, and the connection in thread's load. The
    /// connection releases both when it closes.
    HttpConnection(boost::asio::ip::tcp::socket socket, std::string address, ConnectionContext& context,
                   IoThread& thread);

    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void Start();

    /// The host stops: a connection waiting for or receiving a request
    /// closes now, one whose request runs after its answer.
    void Stop();

    /// The host's time to drain is up: the connection closes now. True when
    /// a request of it was still in flight.
    bool Cut();

  private:
    enum class Phase { Idle, Header, Body, Working, Writing, Draining, Closed };

    /// What goes out: a head, then a body of its own or one shared with the
    /// host (a static file's). status is 0 for "100 Continue".
    struct Outgoing {
        std::string head;
        std::string body;
        std::string_view sharedBody;
        int status = 0;
        bool close = false;
        bool drain = false;
    };

    void Enter(Phase phase, std::size_t bytes = 0);
    /// When the current phase ends the connection; Clock::time_point::max() for none.
    Clock::time_point Deadline() const;
    void Arm(Clock::time_point at);
    void OnTimer(unsigned generation);
    void NewRequest();
    void Read();
    void OnRead(const boost::system::error_code& error, std::size_t received);
    void Parse();
    /// Checks a header just read; false when it refused the request.
    bool AcceptHeader();
    /// Checks the framing bytes the parser waits on (an unfinished header, or a
    /// chunk line or trailer of a chunked body); false when it refused the request.
    bool AcceptPendingFraming();
    void RefuseMalformed(const boost::system::error_code& error);
    void Refuse(Refusal reason, int status, const std::string& why, HttpAnswer answer,
                bool requestRead = false);
    void Dispatch();
    /// The host's own answer to the request just read.
    void AnswerItself(HttpAnswer answer);
    void AnswerFile(const StaticFiles::File& file);
    /// An answer as it goes out for the request just read.
    Outgoing Prepared(HttpAnswer answer) const;
    /// On a worker thread: calls the library and posts the answer to the connection's thread, or hands
    /// over its pieces as the library writes them.
    void Work(AnswerPieces& pieces);
    /// Sends what waits of an answer in pieces; at its end, goes on to the next request.
    void SendPieces();
    void EndPieces();
    void Send(Outgoing outgoing);
    void OnWritten(const boost::system::error_code& error);
    /// Answers before the whole request was read end with a shut sending side
    /// and a short read of what the client still sends: closing with unread
    /// data would reset the connection and lose the answer.
    void Drain();
    void StartRequest();
    void EndRequest();
    void Close();

    boost::asio::ip::tcp::socket socket_;
    ConnectionContext& context_;
    IoThread& thread_;
    /// Where the connection counts in the limits: the peer, or the client a trusted proxy names.
    std::string clientAddress_;
    const bool fromTrustedProxy_;

    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    Phase phase_ = Phase::Idle;
    Clock::time_point phaseStart_;
    std::size_t phaseBytes_ = 0;
    bool stopping_ = false;
    /// A request has begun and has not been answered.
    bool requestOpen_ = false;
    /// Header bytes the parser took for the current request.
    std::size_t headerBytes_ = 0;
    /// Pending bytes at the front of buffer_ already checked for bare line feeds.
    std::size_t checkedBytes_ = 0;

    boost::asio::steady_timer timer_;
    /// When the timer is set to fire; max() when it is not.
    Clock::time_point armedFor_ = Clock::time_point::max();
    unsigned timerGeneration_ = 0;

    // Set before a request goes to a worker, read there.
    ReceivedRequest request_;
    ExtensionRequestHandler::Route route_;
    bool keepAlive_ = true;
    bool http10_ = false;
    Clock::time_point requestRead_;

    Outgoing out_;
    /// The answer in pieces of the request at a worker; its head's status and closing, set by the worker
    /// before the first piece wakes this thread.
    std::shared_ptr<AnswerPieces> pieces_;
    std::string piecesOut_;
    int piecesStatus_ = 0;
    bool piecesClose_ = false;
    bool piecesCounted_ = false;
    bool closeAfterWrite_ = false;
    bool drainAfterWrite_ = false;
    /// After "100 Continue" the body is read on.
    bool parseAfterWrite_ = false;
};

}  // namespace host
