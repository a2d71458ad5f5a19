#include "webform/SessionManager.h"

#include <vector>

#include "common/Log.h"
#include "webform/Random.h"
#include "webform/ServerController.h"

namespace webform {

SessionManager::SessionManager(const ServerController& controller)
    : controller_(controller), clock_([] { return std::chrono::steady_clock::now(); }) {}

SessionManager::~SessionManager() {
    StopSweeper();
    EndAll();
}

void SessionManager::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

std::chrono::steady_clock::time_point SessionManager::Now() const {
    std::lock_guard lock(mutex_);
    return clock_();
}

std::shared_ptr<Session> SessionManager::Create(const std::string& browserSecret) {
    auto session = std::make_shared<Session>(RandomHex(16), browserSecret, controller_);
    session->Touch(Now());
    std::lock_guard lock(mutex_);
    sessions_[session->Id()] = session;
    return session;
}

bool SessionManager::Expired(const Session& session, std::chrono::steady_clock::time_point now) const {
    return now - session.LastAccess() > controller_.SessionTimeout;
}

std::shared_ptr<Session> SessionManager::Find(const std::string& id) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) return nullptr;
        session = found->second;
    }
    // A session past its time is gone even if the sweeper has not run yet.
    std::unique_lock requestLock(session->RequestMutex(), std::try_to_lock);
    if (requestLock.owns_lock() && Expired(*session, Now())) {
        requestLock.unlock();
        Remove(session, "por inatividade");
        return nullptr;
    }
    return session;
}

void SessionManager::EndLocked(Session& session, const std::string& reason) const {
    std::lock_guard requestLock(session.RequestMutex());
    if (session.Ended()) return;
    session.End();
    platform::log::Info(controller_.LogSource, session.LogName() + " encerrada " + reason);
}

void SessionManager::Remove(const std::shared_ptr<Session>& session, const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(session->Id());
        if (found != sessions_.end() && found->second == session) sessions_.erase(found);
    }
    EndLocked(*session, reason);
}

std::size_t SessionManager::Sweep() {
    const auto now = Now();
    std::vector<std::shared_ptr<Session>> expired;
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            Session& session = *it->second;
            // A session busy with a request is in use, so not idle.
            std::unique_lock requestLock(session.RequestMutex(), std::try_to_lock);
            if (requestLock.owns_lock() && Expired(session, now)) {
                expired.push_back(it->second);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released outside the map's lock: the release closes database connections.
    for (const auto& session : expired) EndLocked(*session, "por inatividade");
    return expired.size();
}

void SessionManager::EndAll() {
    std::map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
    }
    for (const auto& [id, session] : all) EndLocked(*session, "com o encerramento do site");
}

std::size_t SessionManager::Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void SessionManager::StartSweeper(std::chrono::milliseconds period) {
    std::lock_guard lock(sweeperMutex_);
    if (sweeper_.joinable()) return;
    sweeperStop_ = false;
    sweeper_ = std::thread([this, period] {
        std::unique_lock lock(sweeperMutex_);
        while (!sweeperWake_.wait_for(lock, period, [this] { return sweeperStop_; })) {
            lock.unlock();
            Sweep();
            lock.lock();
        }
    });
}

void SessionManager::StopSweeper() {
    {
        std::lock_guard lock(sweeperMutex_);
        sweeperStop_ = true;
    }
    sweeperWake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
}

}  // namespace webform
