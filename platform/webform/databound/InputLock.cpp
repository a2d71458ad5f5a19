/*
 * Saves both settings, changes one of them when asked, and restores both at scope end.
 */
#include "webform/databound/InputLock.h"

namespace webform {

InputLock::InputLock(InputControl& control, bool lock, Kind kind)
    : control_(control), readOnly_(control.ReadOnly()), enabled_(control.Enabled()) {
    if (!lock) return;
    if (kind == Kind::ReadOnly)
        control_.SetReadOnly(true);
    else
        control_.SetEnabled(false);
}

InputLock::~InputLock() {
    // Runs without a lock too, undoing changes made in the scope.
    control_.SetReadOnly(readOnly_);
    control_.SetEnabled(enabled_);
}

}  // namespace webform
