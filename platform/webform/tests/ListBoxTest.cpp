/*
 * Checks that a sorted list box keeps its items ordered and unique without regard to case,
 * accented letters included, and that whole texts are matched, not beginnings.
 */
#include <gtest/gtest.h>

#include "webform/Page.h"
#include "webform/controls/ListBox.h"

namespace {

std::vector<std::string> Texts(const webform::ListBox& list) {
    std::vector<std::string> texts;
    for (const auto& item : list.Items()) texts.push_back(item.text);
    return texts;
}

TEST(ListBoxSorted, OrdersAndRefusesDuplicatesIgnoringCaseOfAccentedLettersToo) {
    webform::Page page(webform::PageClass{"TfmLista", "Lista", 0, {}});
    auto* list = page.Add<webform::ListBox>("Lista");
    list->SetSorted(true);
    EXPECT_TRUE(list->AddItem("Secretaria"));
    EXPECT_TRUE(list->AddItem("Administração"));
    EXPECT_TRUE(list->AddItem("auditores"));
    EXPECT_FALSE(list->AddItem("ADMINISTRAÇÃO"));
    EXPECT_FALSE(list->AddItem("SECRETARIA"));
    EXPECT_TRUE(list->AddItem("Administração Geral"));
    // Order follows the folded text: by raw bytes the capital S of "Secretaria" would come before
    // the small a of "auditores". A text that begins another comes first.
    EXPECT_EQ(Texts(*list),
              (std::vector<std::string>{"Administração", "Administração Geral", "auditores", "Secretaria"}));
    EXPECT_TRUE(list->Contains("AUDITORES"));
    EXPECT_FALSE(list->Contains("Auditor"));
    // Only letters change: the multiplication sign is no capital of the division sign.
    EXPECT_EQ(webform::ListBox::FoldCase("ÀÉÎÕÜÇ×Þ"), "àéîõüç×þ");
}

}  // namespace
