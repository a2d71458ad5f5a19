#include "pages/entry/TfmAboutBox.h"

const webform::PageClass& TfmAboutBox::Class() {
    static const webform::PageClass pageClass =
        webform::DeclarePage<TfmAboutBox>("TfmAboutBox", "Sobre o Site da Certificação TAVO-KEM");
    return pageClass;
}

TfmAboutBox::TfmAboutBox() : FramedPage(Class()) {
    IWHTMLLabel1 = Add<webform::HtmlLabel>(
        "IWHTMLLabel1",
        "<table role=\"presentation\" style=\"border:1px solid;background-color:#82D29C\"><tbody><tr>"
        "<td style=\"border:1px solid;border-color:inherit;text-align:center;padding:16px\">"
        "<span style=\"font-family:Arial;font-size:x-large;color:#FFFFFF;font-weight:bold\">"
        "Site Certificação TAVO-KEM</span><br><br>Versão 1.00b<br><br>Copyright © 2004 TAVO</td></tr></tbody>"
        "</table>");
}
