/*
 * Adds the menu frame and routes each render through the virtual IWAppFormRender, so a derived
 * page's override runs.
 */
#include "pages/entry/FramedPage.h"

#include "webform/Session.h"

FramedPage::FramedPage(const webform::PageClass& pageClass) : Page(pageClass) {
    FramMenu1 = Add<TFramMenu>("FramMenu1");
    OnRender = [this](webform::Page&) { IWAppFormRender(); };
}

void FramedPage::IWAppFormRender() {
    FramMenu1->PreparaPagina(*webform::Session::Current().ActivePage());
}
