#pragma once

#include "webform/controls/InputControl.h"

namespace webform {

/// Makes an input render locked for a scope (when asked) and gives back its own settings after: bound
/// controls reuse their base's markup while the data set is not being edited. A locked input is not
/// registered for the post.
class InputLock {
  public:
    /// Text boxes honour "readonly"; lists and check boxes ignore it and are disabled instead.
    enum class Kind { ReadOnly, Disabled };

    InputLock(InputControl& control, bool lock, Kind kind);
    ~InputLock();
    InputLock(const InputLock&) = delete;
    InputLock& operator=(const InputLock&) = delete;

  private:
    InputControl& control_;
    bool readOnly_;
    bool enabled_;
};

}  // namespace webform
