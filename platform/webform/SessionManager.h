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

    /// A new session with unguessable identifier and cookie secret.
    std::shared_ptr<Session> Create();
    /// The live session of that identifier, or null (unknown or expired).
    std::shared_ptr<Session> Find(const std::string& id);
    /// Ends and forgets one session (after its request).
    void Remove(const std::shared_ptr<Session>& session);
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
    static void EndLocked(Session& session);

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
