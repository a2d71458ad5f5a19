#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "webform/Session.h"

namespace webform {

/// The live sessions by identifier. Expired ones are ended by Sweep(), which
/// a timer thread runs; the clock is injectable so tests need no sleeps.
/// Sessions that have not posted since their first page are kept apart and
/// bounded (see ServerController); those dropped are remembered for a while
/// so that a late click can start afresh instead of meeting an error.
class SessionManager {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit SessionManager(const ServerController& controller);
    ~SessionManager();

    void SetClock(Clock clock);
    std::chrono::steady_clock::time_point Now() const;

    /// A new session with an unguessable identifier, bound to the browser
    /// that carries browserSecret, started from the client address. It counts
    /// as untouched until MarkInUse(); creating it may end the oldest
    /// untouched sessions.
    std::shared_ptr<Session> Create(const std::string& browserSecret, const std::string& address = {});
    /// The session posted: it is no longer bounded as untouched.
    void MarkInUse(const Session& session);
    /// Whether the identifier named an untouched session that was ended to
    /// keep the bound or for its shorter time.
    bool WasDropped(const std::string& id) const;
    std::size_t UntouchedCount() const;
    /// The live session of that identifier, or null (unknown or expired).
    std::shared_ptr<Session> Find(const std::string& id);
    /// Ends and forgets one session (after its request); reason goes to the log.
    void Remove(const std::shared_ptr<Session>& session, const std::string& reason);
    /// Ends every session idle longer than the timeout and lets the ones quiet for the rest time rest;
    /// returns how many ended.
    std::size_t Sweep();
    /// Ends every session.
    void EndAll();
    std::size_t Count() const;

    /// Starts the timer thread that sweeps every `period`.
    void StartSweeper(std::chrono::milliseconds period);
    void StopSweeper();

private:
    struct Untouched {
        std::string id;
        std::string address;
    };
    using UntouchedList = std::list<Untouched>;

    bool ExpiredLocked(const Session& session, std::chrono::steady_clock::time_point now) const;
    void EndLocked(Session& session, const std::string& reason) const;
    /// Takes the session off the untouched ones; remembers it as dropped when asked.
    void ForgetUntouchedLocked(const std::string& id, bool dropped);
    /// Takes the oldest untouched sessions beyond the bounds out of the map.
    void TrimUntouchedLocked(const std::string& address, std::vector<std::shared_ptr<Session>>& ended);

    const ServerController& controller_;
    mutable std::mutex mutex_;
    Clock clock_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    // Oldest first; by identifier; each address's, oldest first.
    UntouchedList untouched_;
    std::unordered_map<std::string, UntouchedList::iterator> untouchedById_;
    std::unordered_map<std::string, std::deque<UntouchedList::iterator>> untouchedByAddress_;
    // Recently dropped untouched identifiers, oldest first, bounded.
    std::deque<std::string> droppedOrder_;
    std::unordered_set<std::string> dropped_;

    std::mutex sweeperMutex_;
    std::condition_variable sweeperWake_;
    bool sweeperStop_ = false;
    std::thread sweeper_;
};

}  // namespace webform
