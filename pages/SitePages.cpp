/*
 * Collects the page declarations made while the library starts and answers from them which pages
 * and menu buttons exist. Declare stores the page class and, beside it, an entry pointing to that
 * class. The menu, the button lookup, the page list and the check all read the entries through
 * Catalogue, so they share one order, by class name. CheckSitePages reports the conflicts that
 * MenuButtons would otherwise settle silently by taking the first page.
 */
#include "pages/SitePages.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>

namespace site_pages {

namespace {

// Filled while the library starts (one thread), only read afterwards.
std::deque<webform::PageClass>& Classes() {
    // A deque, because entries point into it: emplace_back leaves the existing elements where they
    // are, where a vector could move them. Being local, it is built at the first call, so
    // declarations may run in any order across source files.
    static std::deque<webform::PageClass> classes;
    return classes;
}

std::vector<SitePage>& Declarations() {
    static std::vector<SitePage> declarations;
    return declarations;
}

}  // namespace

const webform::PageClass& Declare(webform::PageClass pageClass, std::optional<MenuButton> button) {
    const webform::PageClass& declared = Classes().emplace_back(std::move(pageClass));
    Declarations().push_back({&declared, std::move(button)});
    return declared;
}

std::vector<SitePage> Catalogue() {
    // Sorts a copy, so the order does not depend on which source file was initialised first.
    std::vector<SitePage> pages = Declarations();
    std::sort(pages.begin(), pages.end(), [](const SitePage& a, const SitePage& b) {
        return a.pageClass->className < b.pageClass->className;
    });
    return pages;
}

std::vector<SitePage> MenuButtons() {
    // Keyed by place to come out from left to right; a multimap, so two controls claiming one
    // place both remain.
    std::multimap<int, SitePage> byPlace;
    std::set<std::string> controls;
    for (const SitePage& page : Catalogue())
        if (page.button && controls.insert(page.button->control).second) byPlace.emplace(page.button->place, page);
    std::vector<SitePage> buttons;
    for (const auto& [place, page] : byPlace) buttons.push_back(page);
    return buttons;
}

std::optional<SitePage> PageOfButton(const std::string& control) {
    // Pages sharing a button are told apart by opensFor; one without it matches at once, so it
    // hides those after it by class name.
    for (const SitePage& page : Catalogue())
        if (page.button && page.button->control == control &&
            (!page.button->opensFor || page.button->opensFor()))
            return page;
    return std::nullopt;
}

}  // namespace site_pages

std::vector<const webform::PageClass*> SitePages() {
    std::vector<const webform::PageClass*> pages;
    for (const SitePage& page : site_pages::Catalogue()) pages.push_back(page.pageClass);
    return pages;
}

void CheckSitePages() {
    std::set<std::string> names;
    // Holds the first page met for each control, the one later pages are compared with.
    std::map<std::string, SitePage> buttons;
    std::map<int, std::string> places;
    for (const SitePage& page : site_pages::Catalogue()) {
        const std::string& name = page.pageClass->className;
        if (!names.insert(name).second)
            throw std::logic_error("A página " + name + " foi declarada duas vezes.");
        if (page.pageClass->title.empty() || !page.pageClass->make)
            throw std::logic_error("A página " + name + " não tem título ou não pode ser criada.");
        if (!page.button) continue;
        const MenuButton& button = *page.button;
        const auto [first, added] = buttons.try_emplace(button.control, page);
        const MenuButton& declared = *first->second.button;
        // The effective permissions are compared, so a button that leaves its permission unset
        // agrees with one that spells out the same code. The two functions are left out:
        // std::function has no comparison, and opensFor has to differ between the pages.
        if (!added &&
            (declared.place != button.place || declared.image != button.image ||
             declared.text != button.text || first->second.ButtonPermission() != page.ButtonPermission()))
            throw std::logic_error("As páginas " + first->second.pageClass->className + " e " + name +
                                   " declaram o botão " + button.control + " de formas diferentes.");
        // The same control may claim its place again, as shared buttons do; place 3 claimed by a
        // second control throws.
        const auto [place, free] = places.try_emplace(button.place, button.control);
        if (!free && place->second != button.control)
            throw std::logic_error("Os botões " + place->second + " e " + button.control +
                                   " ocupam o mesmo lugar.");
    }
}
