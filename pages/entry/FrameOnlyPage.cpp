/*
 * Puts the menu frame on a page and, at each render, has the frame prepare itself for the
 * session's active page.
 */
#include "pages/entry/FrameOnlyPage.h"

#include "pages/entry/TFramMenu.h"
#include "webform/Session.h"

FrameOnlyPage::FrameOnlyPage(std::string className, std::string title) : Page(std::move(className)) {
    SetTitle(std::move(title));
    FramMenu1 = Add<TFramMenu>("FramMenu1");
    OnRender = [this](webform::Page&) { IWAppFormRender(); };
}

void FrameOnlyPage::IWAppFormRender() {
    FramMenu1->PreparaPagina(*webform::Session::Current().ActivePage());
}
