/*
 * Drives the grid of the test page through whole requests and checks both the markup and the data
 * set behind it. Seven records at three rows a page make three pages, and the expected indicators
 * and row lists rest on that. The tests either change the data set directly and reload, or post a
 * click and then read the record number and the session's event log. Several clicks carry
 * arguments that the page did not offer, to show that these change nothing.
 */
#include "DataboundFixture.h"

namespace webform::testing {
namespace {

class DataboundGridTest : public DataboundFixture {
  protected:
    DBGrid& Grid() const { return *ThePage().grid; }
    // Reads the rendered attribute, not the control, so it tells what a browser could click. An id
    // that is not on the page gives an empty tag and so false.
    bool Clickable(const std::string& id) const {
        return TagOf(id).find("data-wf-click") != std::string::npos;
    }
};

TEST_F(DataboundGridTest, ShowsThePageHoldingTheCurrentRecord) {
    struct Case {
        int current;
        std::string indicator;
        std::vector<int> rows;
    };
    // Records 4 and 6 are the first and last of page 2, so both must show the same rows; record 7
    // stands alone on page 3.
    const std::vector<Case> cases = {
        {1, "1 de 3", {1, 2, 3}},
        {4, "2 de 3", {4, 5, 6}},
        {6, "2 de 3", {4, 5, 6}},
        {7, "3 de 3", {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        Products().SetRecNo(c.current);
        // The markup is that of the last answer, so the moved record shows only after a new
        // request.
        Reload();
        EXPECT_EQ(browser_->TextOf("Grade_pages"), c.indicator);
        EXPECT_EQ(Grid().VisibleRecordNumbers(), c.rows);
        // Runs over all seven records, so the rows of the other pages are checked to be absent
        // too.
        for (int record = 1; record <= 7; ++record) {
            const bool shown = std::find(c.rows.begin(), c.rows.end(), record) != c.rows.end();
            EXPECT_EQ(browser_->Shows("Grade_row_" + std::to_string(record)), shown) << record;
        }
        const std::string current = "Grade_row_" + std::to_string(c.current);
        EXPECT_NE(TagOf(current).find("background-color:#0080C0;color:#FFFFFF"), std::string::npos);
        // Column 0 is the row indicator and column 1 the name link. Record numbers start at 1 but
        // kProductNames at 0, hence the minus one below.
        EXPECT_EQ(browser_->TextOf("Grade_cell_" + std::to_string(c.current) + "_0"), "\u25B6");
        EXPECT_EQ(browser_->TextOf("Grade_link_" + std::to_string(c.current) + "_1"),
                  kProductNames[static_cast<std::size_t>(c.current - 1)]);
    }
    // Bands alternate down the page; check boxes show the stored values.
    Products().SetRecNo(1);
    Reload();
    // Row 1 is current and has its own colours, so the bands are read from rows 2 and 3: the
    // second row takes the second band colour, the third the first again.
    EXPECT_NE(TagOf("Grade_row_2").find("background-color:#EDF5F8"), std::string::npos);
    EXPECT_NE(TagOf("Grade_row_3").find("background-color:#FFFFFF"), std::string::npos);
    // Odd codes are seeded with 1 and even ones with 0, so row 1 is ticked and row 2 is not.
    EXPECT_NE(Html().find("<td id=\"Grade_cell_1_3\"><input type=\"checkbox\" aria-label=\"Autorizado\" disabled checked></td>"),
              std::string::npos);
    EXPECT_NE(Html().find("<td id=\"Grade_cell_2_3\"><input type=\"checkbox\" aria-label=\"Autorizado\" disabled></td>"),
              std::string::npos);
    EXPECT_NE(Html().find("Nome<span class=\"wf-dbgrid-sort\"> \u25B2</span>"), std::string::npos);
}

TEST_F(DataboundGridTest, PagerMovesBetweenPagesAndIgnoresWhatItDidNotShow) {
    struct Case {
        std::string name;
        std::string id;
        std::string argument;
        int recordAfter;
        std::string indicator;
    };
    // The cases share one session and must keep their order, as each starts on the record the last
    // one left. A page click goes to the first row of that page: page 2 gives record (2 - 1) * 3 +
    // 1 = 4. A refused click leaves record and indicator as they were.
    const std::vector<Case> cases = {
        {"first and prior are no targets on the first page", "Grade_first", "page:1", 1, "1 de 3"},
        {"next", "Grade_next", "page:2", 4, "2 de 3"},
        {"a page out of range", "Grade_next", "page:9", 4, "2 de 3"},
        {"not a number", "Grade_next", "page:3x", 4, "2 de 3"},
        {"last", "Grade_last", "page:3", 7, "3 de 3"},
        {"next is no target on the last page", "Grade_next", "page:4", 7, "3 de 3"},
        {"prior", "Grade_prior", "page:2", 4, "2 de 3"},
        {"first", "Grade_first", "page:1", 1, "1 de 3"},
    };
    Reload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.id, c.argument);
        EXPECT_EQ(Products().RecNo(), c.recordAfter);
        EXPECT_EQ(browser_->TextOf("Grade_pages"), c.indicator);
    }
    // The last case ended on page 1, so the first button must be off here and the last one on.
    EXPECT_FALSE(Clickable("Grade_first"));
    EXPECT_NE(TagOf("Grade_first").find(" disabled"), std::string::npos);
    EXPECT_NE(Html().find("/r/primeirooff.gif"), std::string::npos);
    EXPECT_TRUE(Clickable("Grade_last"));
    EXPECT_NE(TagOf("Grade_last").find("title=\"Último\""), std::string::npos);
    EXPECT_NE(TagOf("Grade_find").find("title=\"Procurar\""), std::string::npos);
    // The current page is not offered: from the middle of page 2 it would move to that page's first row.
    Products().SetRecNo(5);
    Reload();
    Click("Grade_next", "page:2");
    EXPECT_EQ(Products().RecNo(), 5);
    // Paging and refused clicks log nothing, so the entry of the find handler is the only one in
    // the list.
    Click("Grade_find", "find");
    EXPECT_EQ(Data().events, std::vector<std::string>{"find"});
}

TEST_F(DataboundGridTest, LinkMovesToTheClickedRowThenRunsItsHandler) {
    struct Case {
        std::string name;
        std::string id;
        std::string argument;
        int recordAfter;
        std::vector<std::string> events;
    };
    // Page 1 stays on display throughout, so only rows 1 to 3 together with the link column 1 are
    // accepted. The handler logs the record number it finds, which proves that the move came
    // first: a click on row 3 gives "link 1 at 3" although record 1 was current.
    const std::vector<Case> cases = {
        {"a row of the page", "Grade_link_3_1", "row:3:1", 3, {"link 1 at 3"}},
        {"a row out of range", "Grade_link_3_1", "row:99:1", 3, {}},
        {"a row of another page", "Grade_link_3_1", "row:5:1", 3, {}},
        {"a column that is no link", "Grade_link_3_1", "row:2:2", 3, {}},
        {"a malformed row", "Grade_link_3_1", "row:2", 3, {}},
        {"back to the first row", "Grade_link_1_1", "row:1:1", 1, {"link 1 at 1"}},
    };
    Reload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so an empty expectation means that this very click ran no
        // handler.
        Data().events.clear();
        Click(c.id, c.argument);
        EXPECT_EQ(Products().RecNo(), c.recordAfter);
        EXPECT_EQ(Data().events, c.events);
    }
}

TEST_F(DataboundGridTest, HeaderClickRunsOnlyForClickableColumns) {
    Reload();
    EXPECT_TRUE(Clickable("Grade_title_1"));
    EXPECT_FALSE(browser_->Shows("Grade_title_2"));
    // All three clicks use the id of the clickable title and differ in the argument. Column 2 has
    // no clickable title and -1 is no column, so only the first may reach the log.
    Click("Grade_title_1", "title:1");
    Click("Grade_title_1", "title:2");
    Click("Grade_title_1", "title:-1");
    EXPECT_EQ(Data().events, std::vector<std::string>{"title 1"});
}

TEST_F(DataboundGridTest, EditingTurnsTheCurrentRowIntoInputsAndStopsNavigation) {
    Products().SetRecNo(2);
    Products().Edit();
    Reload();
    EXPECT_EQ(browser_->TextOf("Grade_cell_2_0"), "\u270E");
    EXPECT_EQ(browser_->ValueOf("Grade_edit_1"), "Beta");
    // SIGLA is char(5), so the stored S2 comes back filled with blanks to five characters.
    EXPECT_EQ(browser_->ValueOf("Grade_edit_2"), "S2   ");
    EXPECT_NE(TagOf("Grade_edit_1").find("maxlength=\"20\""), std::string::npos);
    EXPECT_FALSE(browser_->Shows("Grade_link_1_1"));
    EXPECT_FALSE(Clickable("Grade_next"));

    // Untouched cells leave the record unmodified; a typed one is stored, upper case where asked.
    EXPECT_TRUE(Send().empty());
    EXPECT_FALSE(Products().Modified());
    // Record 2 was seeded with AUTORIZADO 0, so the 1 is a real change. The neutral button runs no
    // data set action, which is why the record is still in Edit afterwards.
    Send({{"Grade_edit_2", "xy"}, {"Grade_edit_3", "1"}});
    EXPECT_EQ(Products().FieldByName("SIGLA").AsString(), "XY");
    EXPECT_EQ(Products().FieldByName("AUTORIZADO").AsString(), "1");
    EXPECT_EQ(Products().FieldByName("NOME").AsString(), "Beta");
    EXPECT_EQ(Products().State(), database::DataSetState::Edit);

    // One character more than NOME varchar(20) holds. The message names the column by its grid
    // title and the field by its database name.
    const auto alerts = Send({{"Grade_edit_1", std::string(21, 'n')}});
    EXPECT_EQ(alerts, std::vector<std::string>{
                          "Campo \"Nome\": O texto tem 21 caracteres; o campo NOME aceita no máximo 20."});

    // Clicks forged for rows while editing are ignored.
    Click("Grade_link_1_1", "row:1:1");
    EXPECT_EQ(Products().RecNo(), 2);
}

TEST_F(DataboundGridTest, InsertedRecordStandsWhereItIsPut) {
    Products().SetRecNo(4);
    // The new record takes one of the three rows of page 2, so only 4 and 5 remain beside it and
    // record 6 drops off the page. It has no record number yet, so its ids carry "new" instead.
    Products().Insert();
    Reload();
    EXPECT_EQ(browser_->TextOf("Grade_pages"), "2 de 3");
    EXPECT_TRUE(browser_->Shows("Grade_row_new"));
    EXPECT_EQ(browser_->TextOf("Grade_cell_new_0"), "*");
    EXPECT_EQ(Grid().VisibleRecordNumbers(), (std::vector<int>{4, 5}));
    EXPECT_EQ(browser_->ValueOf("Grade_edit_1"), "");
    Send({{"Grade_edit_1", "Novo"}});
    EXPECT_EQ(Products().FieldByName("NOME").AsString(), "Novo");
    // A pending insert does not renumber the existing records: number 4 is still Delta.
    EXPECT_EQ(Grid().CellText(4, 1), "Delta");
}

}  // namespace
}  // namespace webform::testing
