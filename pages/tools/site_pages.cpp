// Prints the site's catalogue of pages, one a line: class name, title, permission, and for a page of the
// menu its button's control, tab-separated. The browser tests read it to reach every page there is.
#include <iostream>

#include "pages/SitePages.h"

int main() {
    for (const SitePage& page : site_pages::Catalogue()) {
        std::cout << page.pageClass->className << '\t' << page.pageClass->title << '\t'
                  << page.pageClass->permission << '\t' << (page.button ? page.button->control : "") << '\n';
    }
    return 0;
}
