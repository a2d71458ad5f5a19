#pragma once

#include <string>

#include "webform/Page.h"
#include "webform/controls/Frame.h"
#include "webform/controls/ImageFile.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"

/// The menu frame every page after login carries as `FramMenu1`: who is
/// logged in, the page's title and the site's navigation buttons.
class TFramMenu : public webform::Frame {
  public:
    TFramMenu(webform::Container& owner, std::string name);

    // Top bar.
    webform::Region* BarraSuperior;
    webform::Label* RUsuario;
    webform::Label* IWLabel1;
    webform::Label* IWLabel2;
    // Button bar, in the order of the buttons.
    webform::Region* BarraBotoes;
    webform::ImageFile* IWImageFile6;
    webform::ImageFile* IWImageFile5;
    webform::ImageFile* IWImageFile3;
    webform::ImageFile* IWImageFile14;
    webform::ImageFile* IWImageFile15;
    webform::ImageFile* IWImageFile11;
    webform::ImageFile* IWImageFile10;
    webform::ImageFile* IWImageFile8;
    // Title bar.
    webform::Region* BarraTitulo;
    webform::Label* titulopagina;
    webform::ImageFile* IWImageFile2;
    webform::ImageFile* IWImageFile1;

    /// Shows the user's login and the page's title and hides the buttons the
    /// user holds no permission for. Framed pages call it on every render.
    void PreparaPagina(webform::Page& page);

    /// Opens a page of the class, keeping at most one page of each class in the
    /// session and never releasing the main menu. Reports nothing: any error,
    /// a permission the user lacks included (the framework refuses and logs
    /// it), is dropped and the browser shows the page then on top.
    void AbrePagina(const webform::PageClass& pageClass);

    void IWImageFile6Click();
    void IWImageFile5Click();
    void IWImageFile3Click();
    void Usurios1Click();
    void Grupos1Click();
    void InformaesdoUsurios1Click();
    void SobreoRUNDWeb1Click();
    void Sair2Click();
    void IWImageFile2Click();
    void IWImageFile1Click();
};
