#include "pages/entry/TfmAboutBox.h"

#include "webform/Session.h"

TfmAboutBox::TfmAboutBox() : Page(kClassName) {
    SetTitle("Sobre o Site da Certificação TAVO-KEM");
    FramMenu1 = Add<TFramMenu>("FramMenu1");
    IWHTMLLabel1 = Add<webform::HtmlLabel>(
        "IWHTMLLabel1",
        "<table border=\"1\" bgcolor=\"#82D29C\" cellpadding=\"16\"><tr><td align=\"center\">"
        "<font face=\"Arial\" size=\"5\" color=\"#FFFFFF\"><b>Site Certificação TAVO-KEM</b></font>"
        "<br><br>Versão 1.00b<br><br>Copyright © 2004 TAVO</td></tr></table>");
    OnRender = [this](webform::Page&) { IWAppFormRender(); };
}

void TfmAboutBox::IWAppFormRender() {
    FramMenu1->PreparaPagina(*webform::Session::Current().ActivePage());
}
