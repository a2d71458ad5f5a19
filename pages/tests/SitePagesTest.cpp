/*
 * Checks the catalogue of pages against two other records of the same facts: the class
 * declarations in the headers on disk and the permission rows in the fixture's database. Both
 * sides are gathered into sets of strings, so the comparisons ignore order and duplicates, and a
 * name found on one side alone fails the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "pages/SitePages.h"
#include "tests/support/SiteTestFixture.h"

namespace {

namespace fs = std::filesystem;

using Names = std::set<std::string>;

/// The classes the pages' headers declare with a page class of their own (a static Class()).
Names PageClassesOfTheSources() {
    // The [^}]* stops at the first closing brace, so a class is found when Class() is declared
    // ahead of anything in its body that closes one.
    const std::regex declaration(
        R"(class\s+(\w+)\s*:\s*public[^{]*\{[^}]*static\s+const\s+webform::PageClass&\s+Class\(\))");
    Names names;
    for (const auto& entry : fs::recursive_directory_iterator(PAGES_SOURCE_DIR)) {
        if (entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator found(source.begin(), source.end(), declaration), end; found != end;
             ++found)
            names.insert((*found)[1]);
    }
    return names;
}

using SitePagesTest = SiteTestFixture;

TEST_F(SitePagesTest, EveryPageOfTheSourcesIsInTheCatalogueAndTheDeclarationsFitTogether) {
    Names catalogue;
    for (const webform::PageClass* page : SitePages()) catalogue.insert(page->className);
    const Names sources = PageClassesOfTheSources();
    // Two empty sets would compare equal, so a scan that finds no declaration has to stop here.
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(catalogue, sources);
    EXPECT_NO_THROW(CheckSitePages());
    // The menu's buttons, one per control, in their places.
    std::vector<int> places;
    for (const SitePage& page : site_pages::MenuButtons()) places.push_back(page.button->place);
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
    // Order alone lets equal places through: 1, 2, 2 is sorted but leaves two values in the set.
    EXPECT_EQ(std::set<int>(places.begin(), places.end()).size(), places.size());
}

TEST_F(SitePagesTest, EveryPermissionADeclarationNamesIsSeededAndEverySeededOneIsNamed) {
    Names declared;
    for (const SitePage& page : site_pages::Catalogue()) {
        // 0 means no permission and stays out of the set.
        for (const int code : {page.pageClass->permission, page.button ? page.ButtonPermission() : 0})
            if (code != 0) declared.insert(std::to_string(code));
    }
    const auto column = [this](const std::string& sql) {
        Names values;
        for (const auto& row : Select(sql)) values.insert(row.at(0));
        return values;
    };
    EXPECT_EQ(column("select CODIGO from PERMISSOES where SISTEMA=6"), declared);
    // The first edition holds them all.
    EXPECT_EQ(column("select PERMISSAO from VERSAO_PERMISSAO where VERSAO=1 and SISTEMA=6"), declared);
}

}  // namespace
