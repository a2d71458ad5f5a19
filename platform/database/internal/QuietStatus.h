#pragma once

#include <firebird/Interface.h>

namespace database::internal {

/// A status for calls on cleanup paths: failures are recorded, never thrown. Owns its IStatus.
class QuietStatus : public Firebird::BaseStatusWrapper<QuietStatus> {
  public:
    QuietStatus();
    ~QuietStatus();
    QuietStatus(const QuietStatus&) = delete;
    QuietStatus& operator=(const QuietStatus&) = delete;

    static void checkException(QuietStatus*) {}
    bool Failed() const { return hasData(); }
};

}  // namespace database::internal
