#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "webform/Page.h"

namespace webform {

class Session;

/// The application's controller: the framework settings it relies on and
/// the new-session event.
class ServerController {
public:
    virtual ~ServerController() = default;

    /// A session without a request for this long is ended and released.
    std::chrono::minutes SessionTimeout{30};
    /// Sessions that have not signed in (Session::MarkSignedIn), whatever they
    /// have posted, are bounded: at most this many live at once, at most this
    /// many of them per client address. Beyond either, the one idle the longest
    /// goes; a visitor in the middle of a form goes last. They let their data
    /// rest after every request. Signed-in sessions are not counted. The
    /// application may change them while sessions start (from its settings).
    std::atomic<std::size_t> MaxAnonymousSessions = 5000;
    std::atomic<std::size_t> MaxAnonymousSessionsPerAddress = 64;
    /// A session that has posted nothing since its first page lives this long
    /// without a request; one that has posted keeps SessionTimeout.
    std::chrono::minutes UntouchedSessionTimeout{5};
    /// A session quiet for this long rests (SessionData::Rest) until its next request.
    std::chrono::minutes SessionRestTime{2};
    /// A post from a page that is no longer the current one brings a warning.
    bool ShowResyncWarning = true;
    /// When on, a session only answers the address that started it.
    bool RestrictIPs = false;
    /// The key that signs the browser's cookie: hosts that serve one site with
    /// it accept each other's cookies. Asked once, at the first need; unset or
    /// empty gives a random key for this process (right for a single host).
    std::function<std::string()> BrowserCookieKey;
    /// The source the framework's lines in the operator's log carry.
    std::string LogSource = "webform";
    /// Style sheets of the site's resources that every page links.
    std::vector<std::string> StyleSheets{"webform.css"};

    /// Runs for every new session before its main page is created; the
    /// handler may replace the main page class.
    std::function<void(Session& session, PageClass& mainPage)> OnNewSession;

    /// Whether the current session's user holds a page class's permission
    /// (never asked for 0). Unset: every page may be opened.
    std::function<bool(int permission)> HasPermission;

    /// The text the user sees for an error that reached the framework's
    /// error display; the error's own text goes to the log. Unset: the
    /// error's own text.
    std::function<std::string(const std::exception& error)> DescribeError;
};

}  // namespace webform
