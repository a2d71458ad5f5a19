#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <unordered_set>

namespace host {

class HttpConnection;

/// One of the host's I/O threads: an event loop of its own, its own handle on
/// the one listening socket, and the connections it accepted, which it alone
/// reads and writes for their whole life.
struct IoThread {
    boost::asio::io_context loop{1};
    /// Keeps the loop running while the host stops and workers may still post answers.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepRunning;
    std::optional<boost::asio::ip::tcp::acceptor> acceptor;
    boost::asio::steady_timer acceptRetryTimer{loop};
    /// Only on the thread.
    std::unordered_set<HttpConnection*> connections;
    /// The connections it holds or is being handed, for sharing new ones out: any thread may change it.
    std::atomic<std::size_t> load{0};
    bool stopping = false;
    /// Requests from their first byte until their answer is written: written
    /// on the thread only, read by the host while it drains.
    std::atomic<std::size_t> requestsInFlight{0};
    /// Requests begun so far, likewise.
    std::atomic<std::size_t> requestsStarted{0};
    std::thread thread;
};

}  // namespace host
