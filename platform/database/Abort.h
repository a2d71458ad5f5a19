#pragma once

#include "common/SilentAbort.h"

namespace database {

/// The silent exception: thrown by an event handler to cancel the operation without a message. The data set
/// stays as it was before the operation began, and the web-form layer, which catches platform::SilentAbort,
/// shows nothing for it.
class Abort : public platform::SilentAbort {};

}  // namespace database
