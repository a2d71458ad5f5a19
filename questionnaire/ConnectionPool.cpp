#include "questionnaire/ConnectionPool.h"

#include "data/SiteConnection.h"

ConnectionPool::Lease::Lease(ConnectionPool& pool, std::unique_ptr<database::Connection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

ConnectionPool::Lease::~Lease() {
    if (connection_ && connection_->Connected() && !connection_->InTransaction())
        pool_.GiveBack(std::move(connection_));
}

ConnectionPool::Lease ConnectionPool::Acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    auto connection = std::make_unique<database::Connection>();
    // The site's own connection with its limits: no statement of a request waits past them.
    UseSiteConnection(*connection);
    return Lease(*this, std::move(connection));
}

void ConnectionPool::GiveBack(std::unique_ptr<database::Connection> connection) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kept_) idle_.push_back(std::move(connection));
}
