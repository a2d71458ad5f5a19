/*
 * Declares the about page together with its button in the menu bar, and fills the page with one
 * fixed block of HTML. The frame around it comes from the base class, which receives the same
 * declaration.
 */
#include "pages/entry/TfmAboutBox.h"

#include "pages/SitePages.h"

const webform::PageClass& TfmAboutBox::Class() {
    // Initialised on the first call, so a caller that runs during static initialisation also gets
    // a finished declaration. The control name given here is the one the menu frame looks the
    // button up by.
    static const webform::PageClass& pageClass = site_pages::Declare<TfmAboutBox>(
        "TfmAboutBox", "Sobre o Site da Certificação TAVO-KEM", 0,
        MenuButton{.place = 7, .control = "IWImageFile10", .image = "bsobre.gif", .text = "Sobre"});
    return pageClass;
}

namespace {
const site_pages::Registration<TfmAboutBox> registration;
}  // namespace

TfmAboutBox::TfmAboutBox() : FramedPage(Class()) {
    IWHTMLLabel1 = Add<webform::HtmlLabel>(
        "IWHTMLLabel1",
        "<table role=\"presentation\" style=\"border:1px solid;background-color:#82D29C\"><tbody><tr>"
        "<td style=\"border:1px solid;border-color:inherit;text-align:center;padding:16px\">"
        "<span style=\"font-family:Arial;font-size:x-large;color:#FFFFFF;font-weight:bold\">"
        "Site Certificação TAVO-KEM</span><br><br>Versão 1.00b<br><br>Copyright © 2004 TAVO</td></tr></tbody>"
        "</table>");
}
