#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

namespace load {

using Clock = std::chrono::steady_clock;

/// What a session reports for each event it was given.
struct EventResult {
    Clock::time_point scheduled;
    Clock::time_point done;
    bool error = false;      // no answer, a reset, or a status other than 200
    bool wrongPage = false;  // 200, but not the page the event leads to
};

/// Where the site is and how to log in.
struct SiteAddress {
    boost::asio::ip::tcp::endpoint host;
    std::string urlBase;
    std::string user;
    std::string password;
    /// When set, no session: each request is a GET of this path (a page nginx
    /// serves, a static file), and each answer must be 200 and, with a title
    /// given, show it and carry a sequence number.
    std::string getPath;
    std::string title;
};

/// One browser: its own keep-alive connection from a source address of its
/// own, a session started and logged in like a browser does, then events of
/// the menu frame (the about page, back to the menu) one after the other,
/// each answered with the whole framed page. With SiteAddress::getPath, the
/// same connection and schedule with GETs of that path instead.
class EventSession {
  public:
    using Report = std::function<void(const EventResult&)>;

    EventSession(boost::asio::io_context& loop, const SiteAddress& site, boost::asio::ip::address source,
                 Report report);

    /// Connects, starts the session and logs in; then calls ready(ok).
    void LogIn(std::function<void(bool)> ready);

    /// An event due at scheduled; the latency counts from then, also while
    /// the session still waits for an earlier answer.
    void Schedule(Clock::time_point scheduled);

    /// Until then, each answer makes the next event due at once.
    void RunClosedLoop(Clock::time_point until);

    /// The body of the last answer, and its header fields ("Name: value" lines).
    const std::string& LastPage() const { return answer_.body(); }
    std::string LastHeaders() const;

    /// Events given and not yet answered.
    std::size_t Outstanding() const { return due_.size(); }

    /// The page an event answer must show, by the event's turn.
    static std::string ExpectedTitle(bool aboutTurn);

  private:
    using Answer = boost::beast::http::response<boost::beast::http::string_body>;
    using Next = std::function<void(bool ok, const Answer& answer)>;

    void Exchange(std::string request, Next next);
    std::string Get(const std::string& path) const;
    std::string Post(const std::string& event, const std::string& extraFields) const;
    bool TakePage(const Answer& answer);
    void SendNext();

    boost::asio::io_context& loop_;
    const SiteAddress& site_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::ip::address source_;
    Report report_;

    boost::beast::flat_buffer buffer_;
    Answer answer_;
    std::string out_;
    std::string cookie_;
    std::string sessionPath_;
    std::string sequence_;
    std::string title_;
    bool aboutTurn_ = true;
    bool busy_ = false;
    bool broken_ = false;
    Clock::time_point closedLoopUntil_{};
    std::deque<Clock::time_point> due_;
};

}  // namespace load
