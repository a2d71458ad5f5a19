/*
 * Keeps a total and a per-address count of open connections under one mutex. Admit counts a
 * connection, Move shifts it to another address without touching the total, and Release must name
 * the address it was last counted for.
 */
#include "platform/host/ConnectionLimits.h"

#include <utility>

namespace host {

ConnectionLimits::ConnectionLimits(std::size_t maxConnections, std::size_t maxPerClient,
                                   std::string exemptAddress)
    : maxConnections_(maxConnections),
      maxPerClient_(maxPerClient),
      exemptAddress_(std::move(exemptAddress)) {}

bool ConnectionLimits::Capped(const std::string& address) const {
    if (address == exemptAddress_) return false;
    const auto found = perClient_.find(address);
    return found != perClient_.end() && found->second >= maxPerClient_;
}

bool ConnectionLimits::Admit(const std::string& address) {
    const std::lock_guard lock(mutex_);
    if (open_ >= maxConnections_ || Capped(address)) return false;
    ++open_;
    ++perClient_[address];
    return true;
}

bool ConnectionLimits::Move(const std::string& from, const std::string& to) {
    // Without this, an address at its cap would be refused a move to itself.
    if (from == to) return true;
    const std::lock_guard lock(mutex_);
    // Checked before either count changes, so a refusal leaves both as they were.
    if (Capped(to)) return false;
    ++perClient_[to];
    Uncount(from);
    return true;
}

void ConnectionLimits::Release(const std::string& address) {
    const std::lock_guard lock(mutex_);
    // The total drops only when the address had a count, so an unmatched Release cannot take it
    // below zero.
    if (Uncount(address)) --open_;
}

std::size_t ConnectionLimits::Open() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

bool ConnectionLimits::Uncount(const std::string& address) {
    const auto found = perClient_.find(address);
    if (found == perClient_.end()) return false;
    // Dropping zero entries keeps the map to addresses with open connections.
    if (--found->second == 0) perClient_.erase(found);
    return true;
}

}  // namespace host
