#pragma once

#include "webform/controls/Button.h"

namespace webform {

/// Text that looks like a link and posts a click to the page: a button in
/// every way but its look.
class Link : public Button {
public:
    using Button::Button;

protected:
    const char* LookClass() const override { return "wf-link"; }
};

}  // namespace webform
