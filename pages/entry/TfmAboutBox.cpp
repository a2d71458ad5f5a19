#include "pages/entry/TfmAboutBox.h"

const webform::PageClass& TfmAboutBox::Class() {
    static const webform::PageClass pageClass =
        webform::DeclarePage<TfmAboutBox>("TfmAboutBox", "Sobre o Site da Certificação TAVO-KEM");
    return pageClass;
}

TfmAboutBox::TfmAboutBox() : FramedPage(Class()) {
    IWHTMLLabel1 = Add<webform::HtmlLabel>(
        "IWHTMLLabel1",
        "<table border=\"1\" bgcolor=\"#82D29C\" cellpadding=\"16\"><tr><td align=\"center\">"
        "<font face=\"Arial\" size=\"5\" color=\"#FFFFFF\"><b>Site Certificação TAVO-KEM</b></font>"
        "<br><br>Versão 1.00b<br><br>Copyright © 2004 TAVO</td></tr></table>");
}
