#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webform/Page.h"

/// A button of the menu frame's bar, as the declaration of the page it opens gives it. Pages that share
/// a button (the products button opens one of two pages, by the kind of user) each declare it alike.
struct MenuButton {
    /// Its place in the bar, from the left.
    int place = 0;
    /// The frame's control ("IWImageFile5"); its HTML id is the frame's name, "_" and this.
    std::string control;
    std::string image;
    /// What the button says to readers that show no images.
    std::string text;
    /// The permission code the user must hold to see it (its Tag); unset: the page's own.
    std::optional<int> permission{};
    /// Of the pages that share the button, whether this is the one it opens for the session's user;
    /// unset: always.
    std::function<bool()> opensFor{};
    /// What the frame does before it opens the page from its button (the participant's own row, say).
    std::function<void()> beforeOpening{};
};

/// A page as its declaration gives it: its class (name, title, permission, how to make one) and, for a
/// page of the menu, its button.
struct SitePage {
    const webform::PageClass* pageClass = nullptr;
    std::optional<MenuButton> button;

    /// The button's permission: its own, or the page's.
    int ButtonPermission() const {
        return button && button->permission ? *button->permission : pageClass->permission;
    }
};

/// The catalogue of the site's pages, built from their declarations.
namespace site_pages {

/// Declares a page class: its name, title and the permission that opens it, and for a page of the menu
/// its button. Each page class declares itself once, in its static Class(), and registers at the
/// library's start (Registration).
const webform::PageClass& Declare(webform::PageClass pageClass,
                                  std::optional<MenuButton> button = std::nullopt);

template <class T>
const webform::PageClass& Declare(std::string className, std::string title, int permission = 0,
                                  std::optional<MenuButton> button = std::nullopt) {
    return Declare(webform::DeclarePage<T>(std::move(className), std::move(title), permission),
                   std::move(button));
}

/// Runs a page class's declaration when the library starts, so that every page linked is in the
/// catalogue before any session asks for it.
template <class T>
struct Registration {
    Registration() { T::Class(); }
};

/// Every declaration, by class name.
std::vector<SitePage> Catalogue();

/// The menu's buttons, one for each control, in their places; each as the first page declaring it gives it.
std::vector<SitePage> MenuButtons();

/// Of the pages that share the button of that control, the one it opens for the session's user; nothing
/// when none does.
std::optional<SitePage> PageOfButton(const std::string& control);

}  // namespace site_pages

/// Every page class the site declares, by class name.
std::vector<const webform::PageClass*> SitePages();

/// Throws std::logic_error naming the fault when two classes share a name, a class lacks its title or its
/// factory, pages sharing a button declare it differently, or two buttons share a place.
void CheckSitePages();
