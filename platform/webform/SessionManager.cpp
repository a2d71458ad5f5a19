#include "webform/SessionManager.h"

#include <algorithm>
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

std::shared_ptr<Session> SessionManager::Create(const std::string& browserSecret, const std::string& address) {
    auto session = std::make_shared<Session>(RandomHex(16), browserSecret, controller_);
    session->Touch(Now());
    std::vector<std::shared_ptr<Session>> dropped;
    {
        std::lock_guard lock(mutex_);
        sessions_[session->Id()] = session;
        const auto entry = untouched_.insert(untouched_.end(), Untouched{session->Id(), address});
        untouchedById_.emplace(session->Id(), entry);
        untouchedByAddress_[address].push_back(entry);
        TrimUntouchedLocked(address, dropped);
    }
    // Ended outside the map's lock, like the sweeper's.
    for (const auto& old : dropped) EndLocked(*old, "sem uso, para dar lugar a novas sessões");
    return session;
}

void SessionManager::TrimUntouchedLocked(const std::string& address, std::vector<std::shared_ptr<Session>>& ended) {
    const auto drop = [&](const std::string& id) {
        const auto found = sessions_.find(id);
        if (found != sessions_.end()) {
            ended.push_back(found->second);
            sessions_.erase(found);
        }
        ForgetUntouchedLocked(id, true);
    };
    const std::size_t perAddress = std::max<std::size_t>(1, controller_.MaxUntouchedSessionsPerAddress);
    const auto own = untouchedByAddress_.find(address);
    if (own != untouchedByAddress_.end())
        while (own->second.size() > perAddress) drop(std::string(own->second.front()->id));
    const std::size_t all = std::max<std::size_t>(1, controller_.MaxUntouchedSessions);
    while (untouched_.size() > all) drop(std::string(untouched_.front().id));
}

void SessionManager::ForgetUntouchedLocked(const std::string& id, bool dropped) {
    const auto found = untouchedById_.find(id);
    if (found == untouchedById_.end()) return;
    const auto entry = found->second;
    const auto byAddress = untouchedByAddress_.find(entry->address);
    if (byAddress != untouchedByAddress_.end()) {
        auto& entries = byAddress->second;
        entries.erase(std::find(entries.begin(), entries.end(), entry));
        if (entries.empty()) untouchedByAddress_.erase(byAddress);
    }
    if (dropped && dropped_.insert(id).second) {
        droppedOrder_.push_back(id);
        while (droppedOrder_.size() > std::max<std::size_t>(1, controller_.MaxUntouchedSessions)) {
            dropped_.erase(droppedOrder_.front());
            droppedOrder_.pop_front();
        }
    }
    untouchedById_.erase(found);
    untouched_.erase(entry);
}

void SessionManager::MarkInUse(const Session& session) {
    std::lock_guard lock(mutex_);
    ForgetUntouchedLocked(session.Id(), false);
}

bool SessionManager::WasDropped(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return dropped_.count(id) != 0;
}

std::size_t SessionManager::UntouchedCount() const {
    std::lock_guard lock(mutex_);
    return untouched_.size();
}

bool SessionManager::ExpiredLocked(const Session& session, std::chrono::steady_clock::time_point now) const {
    const bool untouched = untouchedById_.count(session.Id()) != 0;
    return now - session.LastAccess() >
           (untouched ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::min(controller_.UntouchedSessionTimeout, controller_.SessionTimeout))
                      : std::chrono::duration_cast<std::chrono::steady_clock::duration>(controller_.SessionTimeout));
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
    if (requestLock.owns_lock()) {
        bool expired = false;
        {
            std::lock_guard lock(mutex_);
            expired = ExpiredLocked(*session, clock_());
        }
        if (expired) {
            requestLock.unlock();
            Remove(session, "por inatividade");
            return nullptr;
        }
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
        if (found != sessions_.end() && found->second == session) {
            sessions_.erase(found);
            ForgetUntouchedLocked(session->Id(), ExpiredLocked(*session, clock_()));
        }
    }
    EndLocked(*session, reason);
}

std::size_t SessionManager::Sweep() {
    const auto restTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(controller_.SessionRestTime);
    std::vector<std::shared_ptr<Session>> expired, quiet;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            Session& session = *it->second;
            // A session busy with a request is in use, so not idle.
            std::unique_lock requestLock(session.RequestMutex(), std::try_to_lock);
            if (requestLock.owns_lock() && ExpiredLocked(session, now)) {
                expired.push_back(it->second);
                ForgetUntouchedLocked(session.Id(), true);
                it = sessions_.erase(it);
            } else {
                if (requestLock.owns_lock() && !session.Resting() && now - session.LastAccess() > restTime)
                    quiet.push_back(it->second);
                ++it;
            }
        }
    }
    // Released outside the map's lock: the release closes database connections.
    for (const auto& session : expired) EndLocked(*session, "por inatividade");
    for (const auto& session : quiet) {
        // A request that came meanwhile makes it busy again.
        std::unique_lock requestLock(session->RequestMutex(), std::try_to_lock);
        if (requestLock.owns_lock() && Now() - session->LastAccess() > restTime) session->Rest();
    }
    return expired.size();
}

void SessionManager::EndAll() {
    std::map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(sessions_);
        untouched_.clear();
        untouchedById_.clear();
        untouchedByAddress_.clear();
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
