#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "database/Connection.h"

/// The service's database connections, each used by one request at a time
/// and kept for the next: a connect per request would cost more than most
/// answers. Connections are the site's (data/SiteConnection.h), from the configuration beside this
/// library, with its limits.
class ConnectionPool {
  public:
    /// A connection lent for one request, given back when it goes; one that failed is not kept.
    class Lease {
      public:
        Lease(ConnectionPool& pool, std::unique_ptr<database::Connection> connection);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        database::Connection& operator*() { return *connection_; }
        database::Connection* operator->() { return connection_.get(); }

      private:
        ConnectionPool& pool_;
        std::unique_ptr<database::Connection> connection_;
    };

    /// At most `kept` idle connections stay open.
    explicit ConnectionPool(std::size_t kept = 8) : kept_(kept) {}
    Lease Acquire();

  private:
    void GiveBack(std::unique_ptr<database::Connection> connection);

    std::mutex mutex_;
    std::vector<std::unique_ptr<database::Connection>> idle_;
    std::size_t kept_;
};
