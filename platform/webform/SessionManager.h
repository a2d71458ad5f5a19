#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "webform/Session.h"

namespace webform {

/// Why a session ended: the log says it in words, the metrics count each.
enum class SessionEnd {
    Timeout,      ///< no request within its time
    Room,         ///< without a log-in, dropped to make room for new ones
    LogOut,       ///< its page ended it (TerminateAndRedirect)
    FailedStart,  ///< its main page could not be made
    Shutdown,     ///< the site is being terminated
};

/// The live sessions by identifier. Expired ones are ended by Sweep(), which
/// a timer thread runs; the clock is injectable so tests need no sleeps.
/// Sessions that have not signed in are kept apart and bounded (see
/// ServerController); those dropped are remembered for a while so that a late
/// click can start afresh instead of meeting an error. Their starts and ends
/// go to the operator's log as one summary line a minute; a signed-in session
/// has lines of its own. The library's metrics count the sessions started and ended (by reason) and read
/// the live ones by kind at each scrape (see SessionKinds), never per request.
class SessionManager {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit SessionManager(const ServerController& controller);
    ~SessionManager();

    void SetClock(Clock clock);
    std::chrono::steady_clock::time_point Now() const;

    /// A new session with an unguessable identifier (after "node." when this
    /// host has a node name), bound to the browser that carries browserSecret,
    /// started from the client address. It counts as untouched until it posts
    /// (see Used); creating it may end the sessions without a log-in beyond the
    /// bounds.
    std::shared_ptr<Session> Create(const std::string& browserSecret, const std::string& address = {},
                                    const std::string& node = {});
    /// After each request of the session, with its lock held: it was used now, posted or not, and
    /// takes its place among the sessions without a log-in (the least recently used go first; a
    /// visitor in the middle of a form after all others).
    void Used(const Session& session, bool posted);
    /// The session signs in (Session::MarkSignedIn calls it, with the session's lock held): a new
    /// identifier on the same node and a new browser secret; the old identifier is remembered as
    /// replaced; the session leaves the bounded ones.
    void SignIn(Session& session);
    /// Whether the identifier named a session ended to keep the bounds or for
    /// its shorter time, or replaced at a sign-in.
    bool WasDropped(const std::string& id) const;
    /// How many live sessions have not signed in; of them, how many have not posted.
    std::size_t AnonymousCount() const;
    std::size_t UntouchedCount() const;
    /// The live session of that identifier, or null (unknown or expired).
    std::shared_ptr<Session> Find(const std::string& id);
    /// Ends and forgets one session (after its request); why goes to the log and the metrics.
    void Remove(const std::shared_ptr<Session>& session, SessionEnd why);
    /// Ends every session idle longer than the timeout and lets the ones quiet for the rest time rest;
    /// writes the summary of sessions without a log-in once a minute; returns how many ended.
    std::size_t Sweep();
    /// Ends every session.
    void EndAll();
    std::size_t Count() const;

    /// The live sessions by kind; together, every live session.
    struct Kinds {
        std::size_t untouched = 0;  ///< never posted, no log-in
        std::size_t anonymous = 0;  ///< posted, no log-in
        std::size_t signedIn = 0;   ///< logged in, data held
        std::size_t resting = 0;    ///< logged in, quiet, data let go
    };
    Kinds SessionKinds() const;

    /// Starts the timer thread that sweeps every `period`.
    void StartSweeper(std::chrono::milliseconds period);
    void StopSweeper();

    /// The node part of an identifier ("" for one without a node).
    static std::string NodeOf(const std::string& id);

  private:
    /// A session without a log-in.
    struct Anonymous {
        std::string id;
        std::string address;
        /// The turn of its last use among all sessions': the lower, the longer it has been idle.
        std::uint64_t lastUse = 0;
        bool posted = false;
        bool inTheMiddleOfAForm = false;
    };
    using AnonymousList = std::list<Anonymous>;
    /// What the summary line tells of sessions without a log-in since it was last written.
    struct AnonymousSummary {
        std::chrono::steady_clock::time_point since;
        std::size_t started = 0;
        std::size_t ended = 0;
        std::size_t droppedForRoom = 0;
        std::unordered_map<std::string, std::size_t> startsByAddress;
        bool moreAddresses = false;
    };

    bool ExpiredLocked(const std::string& id, const Session& session,
                       std::chrono::steady_clock::time_point now) const;
    bool UntouchedLocked(const std::string& id) const;
    /// Whether a request holds the session now.
    bool BusyLocked(const Anonymous& entry) const;
    /// Ends the session; a signed-in one writes its line, the others count in the summary.
    void End(Session& session, SessionEnd why);
    /// Takes the session off the ones without a log-in; remembers it as dropped when asked.
    void ForgetAnonymousLocked(const std::string& id, bool dropped);
    void RememberDroppedLocked(const std::string& id);
    /// Takes the sessions without a log-in beyond the bounds out of the map, never the newcomer.
    void TrimAnonymousLocked(const std::string& newcomer, const std::string& address,
                             std::vector<std::shared_ptr<Session>>& ended);
    /// The one to go, other than the newcomer: the least recently used that no request holds, one in
    /// the middle of a form only when there is no other; among candidates, or among all.
    AnonymousList::iterator VictimLocked(const std::vector<AnonymousList::iterator>& candidates,
                                         const std::string& newcomer) const;
    AnonymousList::iterator VictimLocked(const std::string& newcomer);
    /// The summary line when a minute has passed (or always, with force), and the counts start again.
    std::string TakeSummary(std::chrono::steady_clock::time_point now, bool force);
    void WriteSummary(const std::string& line) const;
    void CountStarted(const std::string& address);

    const ServerController& controller_;
    mutable std::mutex mutex_;
    Clock clock_;
    std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
    // Least recently used first; those in the middle of a form apart.
    AnonymousList anonymous_;
    AnonymousList anonymousInAForm_;
    std::unordered_map<std::string, AnonymousList::iterator> anonymousById_;
    std::unordered_map<std::string, std::vector<AnonymousList::iterator>> anonymousByAddress_;
    std::size_t untouched_ = 0;
    std::uint64_t uses_ = 0;
    // Recently dropped or replaced identifiers (their hashes), oldest first, bounded.
    std::deque<std::size_t> droppedOrder_;
    std::unordered_set<std::size_t> dropped_;

    std::mutex summaryMutex_;
    AnonymousSummary summary_;

    std::mutex sweeperMutex_;
    std::condition_variable sweeperWake_;
    bool sweeperStop_ = false;
    std::thread sweeper_;
};

}  // namespace webform
