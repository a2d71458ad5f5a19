/*
 * Declares the login page as a set of controls and the handlers wired to them. The constructor
 * creates the controls and sets each pointer, so handlers can use them without null checks. The
 * controls form two boxes, one for visitors with a login and one for those who must register,
 * besides headings and links to public documents.
 */
#pragma once

#include "webform/Page.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/HtmlLabel.h"
#include "webform/controls/ImageFile.h"
#include "webform/controls/Label.h"
#include "webform/controls/Link.h"
#include "webform/controls/Rectangle.h"
#include "webform/controls/Region.h"
#include "webform/controls/Url.h"

/// The login page: first page of every session, beneath all others until the
/// session ends.
class TFmPrincipal : public webform::Page {
  public:
    static const webform::PageClass& Class();

    TFmPrincipal();

    // Shows the session's pending message; hidden while that is empty.
    webform::Label* Mensagem;
    webform::Label* IWLabel3;
    webform::Label* IWLabel4;
    webform::Label* IWLabel5;
    webform::ImageFile* IWImageFile1;
    webform::ImageFile* IWImageFile2;
    webform::Label* IWLabel6;
    // The box for visitors with a login; parent of the controls from IWLabel9 to IWLink4.
    webform::Region* IWRegion2;
    webform::Label* IWLabel9;
    webform::HtmlLabel* TIWHTMLLabel3;
    webform::Rectangle* IWRectangle1;
    webform::Label* IWLabel7;
    webform::Edit* edtUsuario;
    webform::Label* IWLabel8;
    webform::Edit* edtSenha;
    webform::Button* IWButton4;
    webform::Button* IWButton3;
    webform::Link* IWLink3;
    webform::Link* IWLink4;
    // The box for new visitors; parent of IWLabel10 to IWButton2.
    webform::Region* IWRegion4;
    webform::Label* IWLabel10;
    webform::HtmlLabel* TIWHTMLLabel5;
    webform::Rectangle* IWRectangle3;
    webform::Button* IWButton5;
    webform::Button* IWButton1;
    webform::Button* IWButton2;
    webform::Url* IWURL1;
    webform::Url* IWURL3;
    webform::Url* IWURL2;

    void IWAppFormCreate();
    void IWAppFormRender();
    void IWButton4Click();
    void IWButton5Click();
    void IWButton1Click();
    void IWButton2Click();
    void IWButton3Click();
    // Called by both IWLink3 and IWLink4.
    void IWLink2Click();

    /// The path of the public list on the questionnaire service's server.
    static constexpr const char* kPublicListPath = "/velario/scripts/info_velario.dll/listafase1";
};
