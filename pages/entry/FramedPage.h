#pragma once

#include "pages/entry/TFramMenu.h"
#include "webform/Page.h"

/// A page that carries the menu frame as `FramMenu1`. Its render handler
/// runs the frame's PreparaPagina for the page being shown; pages that adjust
/// the frame after that override IWAppFormRender and call this one first.
class FramedPage : public webform::Page {
  public:
    TFramMenu* FramMenu1;

    virtual void IWAppFormRender();

  protected:
    explicit FramedPage(const webform::PageClass& pageClass);
};
