#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace host {

/// Counts open connections in all and per client address, so that no client
/// can take the host's every connection. Every I/O thread counts in the same
/// one, under its lock, so the caps hold exactly across threads.
class ConnectionLimits {
  public:
    /// exemptAddress (a trusted proxy; may be "") has no cap of its own: its
    /// connections count for the clients it forwards, through Move().
    ConnectionLimits(std::size_t maxConnections, std::size_t maxPerClient, std::string exemptAddress);

    /// Counts a new connection from address; false (and nothing counted) when
    /// a cap is reached.
    bool Admit(const std::string& address);

    /// Counts a connection from one address for another instead; false (and
    /// nothing changed) when the other has reached its cap.
    bool Move(const std::string& from, const std::string& to);

    /// Forgets a connection that Admit() or Move() counted for address.
    void Release(const std::string& address);

    std::size_t Open() const;

  private:
    // Both with the lock held.
    bool Capped(const std::string& address) const;
    /// Takes one off address's count; false when it had none.
    bool Uncount(const std::string& address);

    const std::size_t maxConnections_;
    const std::size_t maxPerClient_;
    const std::string exemptAddress_;
    mutable std::mutex mutex_;
    std::size_t open_ = 0;
    std::unordered_map<std::string, std::size_t> perClient_;
};

}  // namespace host
