#pragma once

#include <string>

#include "webform/Page.h"

class TFramMenu;

/// A page of a given class and title that shows the menu frame alone: what
/// the catalog opens for a page class the site does not register.
class FrameOnlyPage : public webform::Page {
  public:
    FrameOnlyPage(std::string className, std::string title);

    TFramMenu* FramMenu1;

    void IWAppFormRender();
};
