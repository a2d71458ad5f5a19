#pragma once

#include "pages/entry/FramedPage.h"

/// A page that shows the menu frame and its class's title alone: what a
/// frame button opens while the page behind it is not built yet.
class FrameOnlyPage : public FramedPage {
  public:
    explicit FrameOnlyPage(const webform::PageClass& pageClass) : FramedPage(pageClass) {}
};
