/*
 * Plays one visitor on one TCP connection for a load run. LogIn connects and, unless a fixed path
 * is to be fetched, signs in through the start page and the session's page; Schedule or
 * RunClosedLoop then queue due times, which SendNext turns into requests one by one, reporting
 * each result. The steps are callbacks on the io_context that share one request buffer, one
 * answer, the cookie, the session path and the sequence number, so just one exchange may be under
 * way, and the object must outlive it. Events may be scheduled only after LogIn has reported true.
 */
#include "benchmarks/load/EventSession.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <regex>

namespace load {
namespace {

namespace http = boost::beast::http;

const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kAboutTitle = "Sobre o Site da Certificação TAVO-KEM";
const char* const kAboutButton = "FramMenu1_IWImageFile10";
const char* const kCloseButton = "FramMenu1_IWImageFile1";
const char* const kLoginButton = "IWButton4";

// Percent-encodes a form value byte by byte: '@' (0x40) becomes "%40" and a space "%20". The
// unsigned char keeps bytes above 127 valid for isalnum and as table indexes.
std::string Encoded(const std::string& text) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Gives the first capture group, so the pattern needs one; no match gives an empty string, which
// callers take as "not found".
std::string Find(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    return std::regex_search(text, match, pattern) ? match[1].str() : std::string();
}

// A plain search: the driver must cost far less per answer than the host.
std::string Between(const std::string& text, std::string_view before, char end) {
    const auto start = text.find(before);
    if (start == std::string::npos) return {};
    const auto from = start + before.size();
    const auto until = text.find(end, from);
    return until == std::string::npos ? std::string() : text.substr(from, until - from);
}

}  // namespace

EventSession::EventSession(boost::asio::io_context& loop, const SiteAddress& site,
                           boost::asio::ip::address source, Report report)
    : loop_(loop), site_(site), socket_(loop), source_(std::move(source)), report_(std::move(report)) {}

std::string EventSession::ExpectedTitle(bool aboutTurn) {
    return aboutTurn ? kAboutTitle : kMenuTitle;
}

std::string EventSession::Get(const std::string& path) const {
    std::string request = "GET " + site_.urlBase + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie_.empty()) request += "Cookie: " + cookie_ + "\r\n";
    return request + "\r\n";
}

// The sequence number comes from the last page taken, so a page must be taken before each post.
// The extra fields must be encoded already and start with '&', since they follow the empty __arg
// directly.
std::string EventSession::Post(const std::string& event, const std::string& extraFields) const {
    const std::string body =
        "__seq=" + sequence_ + "&__event=" + Encoded(event) + "&__kind=click&__arg=" + extraFields;
    return "POST " + site_.urlBase + sessionPath_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie_ +
           "\r\nX-Webform: fetch\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void EventSession::Exchange(std::string request, Next next) {
    // Kept in a member because the asynchronous write reads from it after this method has
    // returned.
    out_ = std::move(request);
    boost::asio::async_write(socket_, boost::asio::buffer(out_),
                             [this, next](const boost::system::error_code& error, std::size_t) {
                                 // The answer passed on here is still the previous one, so
                                 // callbacks must look at the flag before trusting its status.
                                 if (error) return next(false, answer_);
                                 // Emptied first, so that no header or body of the previous answer
                                 // mixes with the new one.
                                 answer_ = {};
                                 http::async_read(socket_, buffer_, answer_,
                                                  [this, next](const boost::system::error_code& readError,
                                                               std::size_t) { next(!readError, answer_); });
                             });
}

bool EventSession::TakePage(const Answer& answer) {
    sequence_ = Between(answer.body(), "name=\"__seq\" value=\"", '"');
    title_ = Between(answer.body(), "<title>", '<');
    // A 200 without a sequence number does not count as a page, because the next post would have
    // nothing to send back.
    return answer.result_int() == 200 && !sequence_.empty();
}

std::string EventSession::LastHeaders() const {
    std::string text;
    for (const auto& field : answer_)
        text += std::string(field.name_string()) + ": " + std::string(field.value()) + "\n";
    return text;
}

void EventSession::LogIn(std::function<void(bool)> ready) {
    boost::system::error_code error;
    socket_.open(site_.host.protocol(), error);
    // Binding before connecting fixes the address the site sees; port 0 lets the system pick a
    // free port.
    if (!error) socket_.bind({source_, 0}, error);
    if (error) return ready(false);
    socket_.async_connect(site_.host, [this, ready](const boost::system::error_code& connectError) {
        if (connectError) return ready(false);
        socket_.set_option(boost::asio::ip::tcp::no_delay(true));
        // Fetching a fixed path needs no session, so the connection alone is enough.
        if (!site_.getPath.empty()) return ready(true);
        // Keeps the name and value only: "a=1; Path=/" gives "a=1".
        static const std::regex cookie("^([^;]+)");
        Exchange(Get("/"), [this, ready](bool ok, const Answer& start) {
            static const std::regex address("/s/([A-Za-z0-9_.-]+)");
            cookie_ = Find(std::string(start[http::field::set_cookie]), cookie);
            const std::string id = Find(start.body(), address);
            if (!ok || id.empty() || cookie_.empty()) return ready(false);
            sessionPath_ = "/s/" + id;
            Exchange(Get(sessionPath_), [this, ready](bool pageOk, const Answer& page) {
                if (!pageOk || !TakePage(page)) return ready(false);
                const std::string fields =
                    "&edtUsuario=" + Encoded(site_.user) + "&edtSenha=" + Encoded(site_.password);
                Exchange(Post(kLoginButton, fields), [this, ready](bool loginOk, const Answer& menu) {
                    // The sign-in moves the session to a new address with a new cookie.
                    static const std::regex action("action=\"[^\"]*(/s/[^\"]+)\"");
                    const std::string renewed = Find(std::string(menu[http::field::set_cookie]), cookie);
                    if (!renewed.empty()) cookie_ = renewed;
                    // The part before "/s/" is dropped because Post puts urlBase in front again.
                    const std::string path = Find(menu.body(), action);
                    if (!path.empty()) sessionPath_ = path;
                    // TakePage must run before the comparison, as it is what sets the title.
                    ready(loginOk && TakePage(menu) && title_ == kMenuTitle);
                });
            });
        });
    });
}

// An event that falls due during an exchange waits in the queue with its original time. Due at 100
// ms, sent at 130 and answered at 150, it is reported as taking 50 ms, not 20.
void EventSession::Schedule(Clock::time_point scheduled) {
    due_.push_back(scheduled);
    if (!busy_) SendNext();
}

void EventSession::RunClosedLoop(Clock::time_point until) {
    closedLoopUntil_ = until;
    Schedule(Clock::now());
}

void EventSession::SendNext() {
    if (due_.empty()) return;
    busy_ = true;
    if (broken_) {
        // The connection is gone: every event given to it counts as an error.
        while (!due_.empty()) {
            report_({due_.front(), Clock::now(), true, false});
            due_.pop_front();
        }
        busy_ = false;
        return;
    }
    const bool getting = !site_.getPath.empty();
    Exchange(getting ? Get(site_.getPath) : Post(aboutTurn_ ? kAboutButton : kCloseButton, ""),
             [this, getting](bool ok, const Answer& answer) {
                 // The event stays at the front until its answer is here; Schedule only appends,
                 // so the front is still the one that was sent.
                 EventResult result{due_.front(), Clock::now(), false, false};
                 due_.pop_front();
                 if (!ok || answer.result_int() != 200) {
                     result.error = true;
                     // Only a failed exchange ends the use of the connection; an answer with
                     // another status counts as an error and the next event still goes out.
                     broken_ = !ok;
                 } else if (getting) {
                     result.wrongPage = !site_.title.empty() && (!TakePage(answer) || title_ != site_.title);
                 } else if (!TakePage(answer) || title_ != ExpectedTitle(aboutTurn_)) {
                     result.wrongPage = true;
                 } else {
                     // The turn changes only after the expected page, so after an error or a wrong
                     // page the same button is clicked again.
                     aboutTurn_ = !aboutTurn_;
                 }
                 busy_ = false;
                 report_(result);
                 // In a closed loop the next event is due the moment this one was done, until the
                 // end time is reached. On a broken connection SendNext reports that one event as
                 // an error and the loop ends.
                 if (due_.empty() && result.done < closedLoopUntil_) due_.push_back(result.done);
                 SendNext();
             });
}

}  // namespace load
