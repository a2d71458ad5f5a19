#pragma once

#include "pages/entry/TFramMenu.h"
#include "webform/Page.h"
#include "webform/controls/HtmlLabel.h"

/// The about page: the site's name, version and copyright under the frame.
class TfmAboutBox : public webform::Page {
  public:
    static constexpr const char* kClassName = "TfmAboutBox";

    TfmAboutBox();

    TFramMenu* FramMenu1;
    webform::HtmlLabel* IWHTMLLabel1;

    void IWAppFormRender();
};
