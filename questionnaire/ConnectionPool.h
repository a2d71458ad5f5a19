#pragma once

#include <memory>

#include "database/Connection.h"

/// The service's connections: each request's own, borrowing from this library's pool of warm attachments
/// (data/SiteConnection.h) with the site's connection set-up and limits.
class ConnectionPool {
  public:
    /// A connection for one request: it borrows an attachment at its first access and gives it back when
    /// it goes.
    std::unique_ptr<database::Connection> Acquire();
};
