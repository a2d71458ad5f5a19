#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "webform/Application.h"
#include "webform/testing/TestBrowser.h"

/// A staff member's browser on one site application (one host), as the page script drives the pages of
/// users and groups: by what the last page showed, never by the session's insides.
class StaffBrowser {
  public:
    using Texts = std::vector<std::string>;

    explicit StaffBrowser(webform::Application& application) : browser(application, "/site") {}

    /// A new session, logged in on the main menu.
    void LogIn(const std::string& login, const std::string& password) {
        browser.Open();
        browser.Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        ASSERT_EQ(browser.Title(), "Certificação TAVO-KEM - Menu Principal")
            << ::testing::PrintToString(browser.Alerts());
    }

    /// A button of the menu frame ("IWImageFile14").
    void Press(const std::string& button) { browser.Click("FramMenu1_" + button); }

    /// The texts of a list box as the page shows them, in order.
    Texts Options(const std::string& list) const {
        Texts texts;
        std::smatch box;
        const std::string& html = browser.Html();
        if (!std::regex_search(html, box,
                               std::regex("<select id=\"" + list + "\"[^>]*>([\\s\\S]*?)</select>")))
            return texts;
        const std::string options = box[1].str();
        static const std::regex option("<option value=\"[0-9]+\"[^>]*>([^<]*)</option>");
        for (auto it = std::sregex_iterator(options.begin(), options.end(), option);
             it != std::sregex_iterator(); ++it)
            texts.push_back(Unescaped((*it)[1].str()));
        return texts;
    }

    /// A transfer button with these items of the list selected, as a browser posts a multiple selection.
    void Move(const std::string& button, const std::string& list, const Texts& selected) {
        std::vector<std::pair<std::string, std::string>> post{
            {"__seq", browser.Sequence()}, {"__event", button}, {"__kind", "click"}, {"__arg", ""}};
        const Texts texts = Options(list);
        for (std::size_t index = 0; index < texts.size(); ++index)
            for (const std::string& wanted : selected)
                if (texts[index] == wanted) post.emplace_back(list, std::to_string(index));
        browser.PostRaw(post);
    }

    void Navigator(const std::string& button, const std::map<std::string, std::string>& fields = {}) {
        browser.Click("IWDBNavigator1_" + button, fields, "click", button);
    }

    /// Makes current the row of the page shown whose cell in that column shows the text, as a click on
    /// its link does. Fails the test when no row does.
    void SelectRow(const std::string& grid, int column, const std::string& text) {
        for (int record = 1; record <= 50; ++record) {
            const std::string key = std::to_string(record);
            if (!browser.Shows(grid + "_row_" + key)) continue;
            const std::string cell = grid + "_cell_" + key + "_" + std::to_string(column);
            const std::string link = grid + "_link_" + key + "_1";
            const std::string shown =
                browser.Shows(link) && column == 1 ? browser.TextOf(link) : browser.TextOf(cell);
            if (shown != text) continue;
            browser.Click(link, {}, "click", "row:" + key + ":1");
            return;
        }
        ADD_FAILURE() << "no row of " << grid << " shows " << text;
    }

    webform::testing::TestBrowser browser;

  private:
    static std::string Unescaped(std::string text) {
        for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
                 {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
            for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
                text.replace(at, entity.size(), character);
        return text;
    }
};
