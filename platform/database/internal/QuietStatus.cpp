/*
 * Gives each QuietStatus an IStatus of its own and disposes of it with the object.
 */
#include "database/internal/QuietStatus.h"

#include "database/internal/FirebirdStatus.h"

namespace database::internal {

QuietStatus::QuietStatus() : BaseStatusWrapper(Master()->getStatus()) {}

QuietStatus::~QuietStatus() {
    status->dispose();
}

}  // namespace database::internal
