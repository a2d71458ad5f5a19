#pragma once

#include <firebird/Interface.h>

#include "database/DatabaseError.h"

namespace database::internal {

/// The Firebird master interface (process-wide, owned by the client library).
Firebird::IMaster* Master();

/// The server's error in status as a DatabaseError: the formatted message text (converted to UTF-8), the
/// SQL code, the first gds code and the kind the codes map to.
DatabaseError ErrorFromStatus(Firebird::IStatus* status);

/// A status for Firebird calls that throws DatabaseError when a call fails. Owns its IStatus.
class StatusWrapper : public Firebird::BaseStatusWrapper<StatusWrapper> {
  public:
    StatusWrapper();
    ~StatusWrapper();
    StatusWrapper(const StatusWrapper&) = delete;
    StatusWrapper& operator=(const StatusWrapper&) = delete;

    /// Called by the interface wrappers after every call.
    static void checkException(StatusWrapper* status);
};

}  // namespace database::internal
