#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "webform/Session.h"

namespace webform {

/// The live sessions by identifier. Expired ones are ended by Sweep(), which
/// a timer thread runs; the clock is injectable so tests need no sleeps.
class SessionManager {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit SessionManager(const ServerController& controller);
    ~SessionManager();

    void SetClock(Clock clock);
    std::chrono::steady_clock::time_point Now() const;

    /// A new session with an unguessable identifier, bound to the browser
    /// that carries browserSecret.
    std::shared_ptr<Session> Create(const std::string& browserSecret);
    /// The live session of that identifier, or null (unknown or expired).
    std::shared_ptr<Session> Find(const std::string& id);
    /// Ends and forgets one session (after its request); reason goes to the log.
    void Remove(const std::shared_ptr<Session>& session, const std::string& reason);
    /// Ends every session idle longer than the timeout; returns how many.
    std::size_t Sweep();
    /// Ends every session.
    void EndAll();
    std::size_t Count() const;

    /// Starts the timer thread that sweeps every `period`.
    void StartSweeper(std::chrono::milliseconds period);
    void StopSweeper();

private:
    bool Expired(const Session& session, std::chrono::steady_clock::time_point now) const;
    void EndLocked(Session& session, const std::string& reason) const;

    const ServerController& controller_;
    mutable std::mutex mutex_;
    Clock clock_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;

    std::mutex sweeperMutex_;
    std::condition_variable sweeperWake_;
    bool sweeperStop_ = false;
    std::thread sweeper_;
};

}  // namespace webform
