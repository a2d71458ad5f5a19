#pragma once

#include "pages/entry/FramedPage.h"
#include "webform/controls/HtmlLabel.h"

/// The about page: the site's name, version and copyright under the frame.
class TfmAboutBox : public FramedPage {
  public:
    static const webform::PageClass& Class();

    TfmAboutBox();

    webform::HtmlLabel* IWHTMLLabel1;
};
