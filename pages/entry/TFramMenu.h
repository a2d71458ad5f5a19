#pragma once

#include <map>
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
    // Button bar: the buttons the pages of the menu declare, in their places, then the exit button.
    webform::Region* BarraBotoes;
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
    /// session and never releasing the main menu. A permission the user lacks
    /// (the framework refuses and logs it) leaves the browser silently on the
    /// page then on top; any other error leaves it there too, reported
    /// (Session::ReportError: logged, and shown in the site's words).
    void AbrePagina(const webform::PageClass& pageClass);

    /// The button of the bar that a page's declaration gave this control; null when none did.
    webform::ImageFile* Button(const std::string& control) const;
    /// A button of the bar: the page it opens for the session's user, after what its declaration does
    /// first; nothing when it opens none for this user.
    void ButtonClick(const std::string& control);

    // The buttons' handlers by the names the site's pages know them.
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

  private:
    std::map<std::string, webform::ImageFile*> buttons_;
};
