/*
 * Checks the navigator against the data set it drives: which buttons each state enables, what
 * markup they carry, what a click does and when it is refused. EnabledButtons compares the markup,
 * the image and the control's own answer for each button, so the state cases need to list names
 * only. The click tests read the event log filled by the page's handlers, where a "before" entry
 * without its "after" shows an action that did not complete.
 */
#include <functional>

#include "DataboundFixture.h"
#include "database/Abort.h"

namespace webform::testing {
namespace {

using Button = DBNavigator::Button;

// The name serves both as the end of the element id and as the click argument: Next has the id
// Navegador_next and the argument next. ButtonName in the test page must spell the buttons the
// same way, or the expected log entries no longer match.
const std::vector<std::pair<Button, std::string>> kButtons = {
    {Button::First, "first"}, {Button::Prior, "prior"},   {Button::Next, "next"},
    {Button::Last, "last"},   {Button::Insert, "insert"}, {Button::Delete, "delete"},
    {Button::Edit, "edit"},   {Button::Post, "post"},     {Button::Cancel, "cancel"},
};

class DataboundNavigatorTest : public DataboundFixture {
  protected:
    /// The image file the button shows, from its markup.
    std::string ImageOf(const std::string& id) const {
        // Takes the first image source after the id, so it relies on the id being on the page and
        // on the button's image following it. The 5 skips the characters up to and including the
        // opening quote.
        const auto at = Html().find(" id=\"" + id + "\"");
        const auto source = Html().find("src=\"", at) + 5;
        const std::string url = Html().substr(source, Html().find('"', source) - source);
        // Keeps what follows the last slash: /r/proximoon.gif gives proximoon.gif.
        return url.substr(url.rfind('/') + 1);
    }
    /// The navigator's buttons rendered enabled, by name.
    std::set<std::string> EnabledButtons() const {
        std::set<std::string> enabled;
        for (const auto& [button, name] : kButtons) {
            const std::string id = "Navegador_" + name;
            const std::string tag = TagOf(id);
            const bool clickable = tag.find("data-wf-click") != std::string::npos;
            // Exactly one of the two marks must be present; a button with both or with neither
            // fails here.
            EXPECT_NE(clickable, tag.find(" disabled") != std::string::npos) << tag;
            const DBNavigator& navigator = *ThePage().navigator;
            EXPECT_EQ(ImageOf(id),
                      clickable ? navigator.EnabledImage(button) : navigator.DisabledImage(button))
                << id;
            // The control is asked on its present state, so the page must have been reloaded since
            // the data set last changed, or markup and answer can differ.
            EXPECT_EQ(ThePage().navigator->ButtonEnabled(button), clickable) << id;
            if (clickable) enabled.insert(name);
        }
        return enabled;
    }
};

TEST_F(DataboundNavigatorTest, ButtonsFollowTheStateAndThePosition) {
    struct Case {
        std::string name;
        std::function<void(database::ClientDataSet&)> setUp;
        std::set<std::string> enabled;
    };
    // The cases share one data set, so each sets the position it depends on; only the first relies
    // on the data set standing at record 1 after opening. The empty case replaces the command text
    // for good, so cases that need records have to come before it.
    const std::vector<Case> cases = {
        {"first record", [](database::ClientDataSet&) {}, {"next", "last", "insert", "delete", "edit"}},
        {"a middle record",
         [](database::ClientDataSet& products) { products.SetRecNo(4); },
         {"first", "prior", "next", "last", "insert", "delete", "edit"}},
        {"last record",
         [](database::ClientDataSet& products) { products.Last(); },
         {"first", "prior", "insert", "delete", "edit"}},
        {"editing",
         [](database::ClientDataSet& products) { products.SetRecNo(4), products.Edit(); },
         {"first", "prior", "next", "last", "post", "cancel"}},
        {"inserting",
         [](database::ClientDataSet& products) { products.First(), products.Insert(); },
         {"next", "last", "post", "cancel"}},
        {"empty",
         [](database::ClientDataSet& products) {
             // The seeded codes run from 1 to 7, so the data set is open but holds no record, and
             // inserting is all that is left to do.
             products.SetCommandText("select * from PRODUTO where CODIGO < 0");
             products.Open();
         },
         {"insert"}},
        {"closed", [](database::ClientDataSet& products) { products.Close(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(Products());
        Reload();
        EXPECT_EQ(EnabledButtons(), c.enabled);
        // Drops a pending edit or insert, so that the next case starts from Browse. The closed
        // case has nothing to cancel and is skipped.
        if (Products().Active()) Products().Cancel();
    }
}

TEST_F(DataboundNavigatorTest, ImagesSizeHintsAndConfirmationsInTheMarkup) {
    Reload();
    EXPECT_EQ(ImageOf("Navegador_next"), "proximoon.gif");
    // The page was loaded in Browse, where there is nothing to post, so the button shows its
    // disabled image.
    EXPECT_EQ(ImageOf("Navegador_post"), "salvaroff.gif");
    EXPECT_NE(Html().find("/r/proximoon.gif\" alt=\"Próximo\" width=\"45\" height=\"40\""),
              std::string::npos);
    EXPECT_NE(TagOf("Navegador_delete").find("data-confirm=\"Confirma a exclusão ?\""), std::string::npos);
    EXPECT_NE(TagOf("Navegador_next").find("data-novalidate"), std::string::npos);
    // Post and cancel are enabled only during an edit or insert, so their confirmations are read
    // from a page rendered in that state.
    Products().Edit();
    Reload();
    EXPECT_NE(TagOf("Navegador_post").find("data-confirm=\"Confirma Salvar ?\""), std::string::npos);
    EXPECT_EQ(TagOf("Navegador_post").find("data-novalidate"), std::string::npos);
    EXPECT_NE(TagOf("Navegador_cancel").find("data-confirm=\"Deseja realmente cancelar essas alterações ?\""),
              std::string::npos);
    EXPECT_EQ(TagOf("Navegador_edit").find("data-confirm"), std::string::npos);
}

TEST_F(DataboundNavigatorTest, ButtonsRunTheirActionsBetweenTheirEvents) {
    struct Case {
        std::string button;
        std::map<std::string, std::string> fields;
        database::DataSetState state;
        int records;
        std::string name;  // NOME of the current record after the click
    };
    // One continuous story whose order matters, as each step starts from the record and state left
    // by the one before. Cancel throws away the typed "Descartado", so the name is Beta again.
    // Deleting that record leaves 6 and makes Gama current. The insert still counts 6 records
    // until its post makes them 7.
    const std::vector<Case> cases = {
        {"next", {}, database::DataSetState::Browse, 7, "Beta"},
        {"edit", {}, database::DataSetState::Edit, 7, "Beta"},
        {"cancel", {{"Nome", "Descartado"}}, database::DataSetState::Browse, 7, "Beta"},
        {"edit", {}, database::DataSetState::Edit, 7, "Beta"},
        {"post", {{"Nome", "Beta Nova"}}, database::DataSetState::Browse, 7, "Beta Nova"},
        {"delete", {}, database::DataSetState::Browse, 6, "Gama"},
        {"insert", {}, database::DataSetState::Insert, 6, ""},
        {"post", {{"Nome", "Novo"}}, database::DataSetState::Browse, 7, "Novo"},
        {"last", {}, database::DataSetState::Browse, 7, "Eta"},
        {"first", {}, database::DataSetState::Browse, 7, "Alfa"},
    };
    // CODIGO may not be null and no control on the page edits it, so a new record gets its key
    // here. 100 is none of the seeded codes 1 to 7.
    Products().OnNewRecord = [](database::DataSet& products) {
        products.FieldByName("CODIGO").SetAsInteger(100);
    };
    Reload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Data().events.clear();
        // The typed values travel in the same request as the click and must reach the record
        // before the action runs; otherwise post would store the old name instead of "Beta Nova".
        EXPECT_TRUE(Click("Navegador_" + c.button, c.button, c.fields).empty());
        EXPECT_EQ(Data().events, (std::vector<std::string>{"before " + c.button, "after " + c.button}));
        EXPECT_EQ(Products().State(), c.state);
        EXPECT_EQ(Products().RecordCount(), c.records);
        EXPECT_EQ(Products().FieldByName("NOME").AsString(), c.name);
    }
    // The edited record was deleted afterwards: its change is the delete.
    EXPECT_EQ(Products().ChangeCount(), 2);
}

TEST_F(DataboundNavigatorTest, StaleForgedOrCancelledClicksLeaveTheDataSetAlone) {
    Reload();
    struct Case {
        std::string name;
        std::string id;
        std::string argument;
    };
    // The page stands on record 1 in Browse, so post and prior are both rendered disabled. The id
    // of an enabled button is not enough to get through: the argument must name an enabled button
    // as well.
    const std::vector<Case> cases = {
        {"a disabled button is no target", "Navegador_post", "post"},
        {"an enabled button's id with a disabled one's name", "Navegador_next", "post"},
        {"an enabled button's id with a button shown disabled", "Navegador_next", "prior"},
        {"an unknown name", "Navegador_next", "refresh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Click(c.id, c.argument).empty());
        EXPECT_EQ(Products().RecNo(), 1);
        EXPECT_EQ(Products().State(), database::DataSetState::Browse);
        EXPECT_TRUE(Data().events.empty());
    }

    // Takes the place of the page's logging handler, so the empty log below shows that the "after"
    // handler did not run either. Abort stops the delete silently: the record stays and no alert
    // is shown.
    ThePage().navigator->BeforeAction = [](DBNavigator&, Button button) {
        if (button == Button::Delete) throw database::Abort();
    };
    EXPECT_TRUE(Click("Navegador_delete", "delete").empty());
    EXPECT_EQ(Products().RecordCount(), 7);
    EXPECT_TRUE(Data().events.empty());
}

TEST_F(DataboundNavigatorTest, PostRefusedByTheDataSetShowsItsMessageAndKeepsTheEdit) {
    Reload();
    // No OnNewRecord handler is set in this test, so CODIGO stays without a value and the post is
    // refused. The record remains in Insert, and the log ends with "before post" because the
    // "after" entry is written only once the action has succeeded.
    Click("Navegador_insert", "insert");
    const auto alerts = Click("Navegador_post", "post");
    EXPECT_EQ(alerts, std::vector<std::string>{"O campo CODIGO precisa ter um valor."});
    EXPECT_EQ(Products().State(), database::DataSetState::Insert);
    EXPECT_EQ(Data().events, (std::vector<std::string>{"before insert", "after insert", "before post"}));
}

}  // namespace
}  // namespace webform::testing
