#pragma once

#include <string>

#include "webform/Page.h"

/// The page classes that the login page and the menu frame open by class
/// name: registration, product and administration pages. A class that no one
/// registered opens as a page that shows the menu frame and its own title, so
/// every button of the frame leads to a page of the right name.
class PageCatalog {
  public:
    /// Pages of className are made by this class from now on (process-wide;
    /// meant for the site's start, before sessions run).
    static void Register(webform::PageClass pageClass);
    template <class T>
    static void Register() {
        Register(webform::PageClassOf<T>());
    }
    /// Forgets the registration of className.
    static void Unregister(const std::string& className);

    /// The registered class, or else the frame-only page of a known class.
    /// Throws std::invalid_argument for a name that is none of the site's pages.
    static webform::PageClass Find(const std::string& className);

    /// The title of a known page class ("TFmUsuarios": "Usuários do Sistema");
    /// empty for other names.
    static std::string TitleOf(const std::string& className);
};
