/*
 * Answers two small pages over HTTP from an event loop on one thread. The accept handler makes an
 * Exchange, which lives as long as a pending read or write handler holds its shared pointer. Its
 * destructor takes it out of the set and resumes accepting if the set had been full. The page
 * functions run on the loop's thread, so a slow one delays the other exchanges. Once that thread
 * runs, the set and the stop flag are touched there alone, which is why Stop posts its work to the
 * loop.
 */
#include "platform/host/MetricsListener.h"

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <memory>
#include <stdexcept>

#include "platform/host/RequestTarget.h"

namespace host {
namespace {

using boost::asio::ip::tcp;
namespace http = boost::beast::http;

constexpr auto kRequestTime = std::chrono::seconds(5);
// A scraper and a health check or two; more at once wait for the next accept.
constexpr std::size_t kMaxOpen = 32;

}  // namespace

/// One request and its answer.
class MetricsListener::Exchange : public std::enable_shared_from_this<Exchange> {
  public:
    Exchange(tcp::socket socket, MetricsListener& listener)
        : stream_(std::move(socket)), listener_(listener) {
        // The set owns nothing: it holds plain pointers so that Stop can reach the open
        // connections, and the destructor must take each one out again.
        listener_.exchanges_.insert(this);
    }
    ~Exchange() {
        listener_.exchanges_.erase(this);
        // Accepting pauses when the 32nd exchange opens, so the step from 32 down to 31 is the
        // moment to resume it. Resuming at other counts would leave two accepts pending.
        if (listener_.exchanges_.size() == kMaxOpen - 1) listener_.Accept();
    }

    void Close() { stream_.close(); }

    void Start() {
        // Nothing here takes a body; a small one is read so that the answer says why.
        parser_.header_limit(8192);
        parser_.body_limit(4096);
        // Set once for the whole exchange. Bytes that trickle in do not extend it, and the write
        // of the answer falls under the same limit.
        stream_.expires_after(kRequestTime);
        http::async_read(stream_, buffer_, parser_,
                         [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                             self->OnRead(error);
                         });
    }

  private:
    void OnRead(const boost::system::error_code& error) {
        // Returning without a new operation drops the last reference, and the connection closes
        // unanswered. Other read errors go on to a 400.
        if (error == http::error::end_of_stream || error == boost::beast::error::timeout) return;
        HttpAnswer answer;
        const auto& request = parser_.get();
        const std::string path = RequestTarget::FromUri(std::string(request.target())).path;
        const bool head = request.method() == http::verb::head;
        // The order decides the answer: a request that could not be read comes first, then the
        // method, then the path, so a POST to an unknown path gets 405 and not 404.
        if (error) {
            answer = HttpAnswer::BadRequest();
        } else if (request.method() != http::verb::get && !head) {
            answer = HttpAnswer::MethodNotAllowed("GET, HEAD");
        } else if (path == "/metrics") {
            answer = listener_.metrics_();
        } else if (path == "/health") {
            answer = listener_.health_();
        } else {
            answer = HttpAnswer::NotFound();
        }
        answer.close = true;
        // Kept in a member because the write only refers to these bytes and goes on after this
        // method has returned.
        out_ = answer.Serialize(head, false, false);
        boost::asio::async_write(stream_, boost::asio::buffer(out_),
                                 [self = shared_from_this()](const boost::system::error_code&, std::size_t) {
                                     boost::system::error_code ignored;
                                     self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                                 });
    }

    boost::beast::tcp_stream stream_;
    MetricsListener& listener_;
    boost::beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    std::string out_;
};

MetricsListener::MetricsListener(const std::string& address, std::uint16_t port,
                                 std::function<HttpAnswer()> metrics, std::function<HttpAnswer()> health)
    : metrics_(std::move(metrics)), health_(std::move(health)), acceptor_(loop_) {
    // Each step runs only if the ones before it succeeded, so the single throw below reports the
    // first failure, an unreadable address included.
    boost::system::error_code error;
    const tcp::endpoint endpoint(boost::asio::ip::make_address(address, error), port);
    if (!error) acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(tcp::acceptor::max_listen_connections, error);
    if (error)
        throw std::runtime_error(
            fmt::format("cannot listen for metrics on {} port {}: {}", address, port, error.message()));
    // Asked of the socket, since with port 0 the system has chosen the number.
    port_ = acceptor_.local_endpoint().port();
    // The accept must be pending before the thread starts: a loop without work would return from
    // run() at once.
    Accept();
    thread_ = std::thread([this] { loop_.run(); });
}

MetricsListener::~MetricsListener() {
    Stop();
}

void MetricsListener::Accept() {
    // An exchange that ends after Stop may call this from its destructor, when the acceptor is
    // already closed.
    if (stopped_) return;
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error == boost::asio::error::operation_aborted) return;
        if (!error) std::make_shared<Exchange>(std::move(socket), *this)->Start();
        // Also reached after a failed accept, so that one error does not end the listening; only a
        // cancelled accept returns earlier.
        if (exchanges_.size() < kMaxOpen) Accept();
    });
}

void MetricsListener::Stop() {
    if (!thread_.joinable()) return;
    // Once nothing is left open the loop runs out of work and ends.
    boost::asio::post(loop_, [this] {
        stopped_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        // Close cancels the pending operations, but their handlers run later from the loop, so no
        // exchange leaves the set during this walk.
        for (Exchange* exchange : exchanges_) exchange->Close();
    });
    thread_.join();
}

}  // namespace host
