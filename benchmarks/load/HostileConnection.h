#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <string>

namespace load {

/// A connection that costs the host without asking for anything: it sends a
/// header a line at a time and never ends it (slow), or stays open after an
/// answer (idle). When the host closes it, it comes back at once, so that
/// their number stays as set.
class HostileConnection {
  public:
    enum class Kind { SlowHeader, Idle };

    HostileConnection(boost::asio::io_context& loop, boost::asio::ip::tcp::endpoint host,
                      boost::asio::ip::address source, Kind kind, std::chrono::milliseconds lineInterval);

    void Open();
    /// How often the host closed it.
    unsigned Reopened() const { return reopened_; }
    bool Connected() const { return connected_; }

  private:
    void Reopen();
    void Trickle();
    void Watch();

    boost::asio::io_context& loop_;
    boost::asio::ip::tcp::endpoint host_;
    boost::asio::ip::address source_;
    const Kind kind_;
    const std::chrono::milliseconds lineInterval_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer timer_;
    std::array<char, 16 * 1024> scratch_{};
    std::string out_;
    unsigned generation_ = 0;
    unsigned reopened_ = 0;
    bool connected_ = false;
};

}  // namespace load
