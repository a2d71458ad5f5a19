/*
 * Drives the bound controls through a test browser: a test puts the data set into a state, reloads
 * so that the page is rendered for it, posts values and compares the record. Send returns the
 * alerts the post raised, so an empty result means nothing was refused aloud. The order matters,
 * because FieldBinding forgets what it rendered when the state or record changes: a post after
 * Edit counts only once the page has been rendered again. Several case loops share one page and
 * data set and cancel at the end of a pass, so the next starts from unedited values.
 */
#include <functional>

#include "DataboundFixture.h"
#include "database/DatabaseError.h"

namespace webform::testing {
namespace {

using database::DataSetState;

class DataboundControlsTest : public DataboundFixture {
  protected:
    // Reads the current record as it stands, so during an edit this is the pending value and not
    // yet a posted one.
    std::string Stored(const std::string& field) { return Products().FieldByName(field).AsString(); }
};

// The same text is posted in three states. FieldForSubmitted hands out the field in Edit and
// Insert alone, so in Browse the text is dropped and "Alfa" stays.
TEST_F(DataboundControlsTest, EditShowsTheFieldAndTakesAPostOnlyInEditOrInsert) {
    struct Case {
        std::string name;
        std::function<void(database::ClientDataSet&)> enter;
        DataSetState state;
        std::string shown;
        bool readOnly;
        std::string storedAfterPost;
    };
    const std::vector<Case> cases = {
        {"browse: read-only, the post is ignored", [](database::ClientDataSet&) {}, DataSetState::Browse,
         "Alfa", true, "Alfa"},
        {"edit: the post goes into the record", [](database::ClientDataSet& products) { products.Edit(); },
         DataSetState::Edit, "Alfa", false, "Novo nome"},
        {"insert: the post goes into the new record",
         [](database::ClientDataSet& products) { products.Insert(); }, DataSetState::Insert, "", false,
         "Novo nome"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter(Products());
        Reload();
        EXPECT_EQ(browser_->ValueOf("Nome"), c.shown);
        EXPECT_EQ(TagOf("Nome").find(" readonly") != std::string::npos, c.readOnly) << TagOf("Nome");
        // No alert is expected in Browse either: a value that cannot be taken there is ignored,
        // not reported.
        EXPECT_TRUE(Send({{"Nome", "Novo nome"}}).empty());
        // Taking a value must neither start nor end an edit, so the state is still the one that
        // enter left.
        EXPECT_EQ(Products().State(), c.state);
        EXPECT_EQ(Stored("NOME"), c.storedAfterPost);
        Products().Cancel();
    }
    // The edits and the insert were cancelled, so no change may be left pending in the data set.
    EXPECT_EQ(Products().ChangeCount(), 0);
}

TEST_F(DataboundControlsTest, UntouchedValuesLeaveTheRecordUnmodified) {
    Products().Edit();
    Reload();
    // SIGLA is CHAR(5): shown and posted back with its blanks.
    EXPECT_EQ(browser_->ValueOf("Sigla"), "S1   ");
    // Posts the page just as it was shown, so each box gives back its rendered text and no field
    // is written.
    EXPECT_TRUE(Send().empty());
    EXPECT_FALSE(Products().Modified());
    // The comparison is by exact text: "S1" lacks the three blanks of the rendered "S1   " and so
    // counts as a change.
    Send({{"Sigla", "S1"}});
    EXPECT_TRUE(Products().Modified());
}

// Guards against a late post landing in the wrong record. Cancel, Next and the second Edit each
// make the binding forget its rendered text, and without a new render there is nothing to match
// the post against.
TEST_F(DataboundControlsTest, PostRenderedForAnotherRecordIsIgnored) {
    Products().Edit();
    Reload();
    // Between the render and the post the data set moved on and edits another record.
    Products().Cancel();
    Products().Next();
    Products().Edit();
    // The data set is in Edit here, so it is the forgotten render, not the state, that keeps
    // "Trocado" out of "Beta".
    Send({{"Nome", "Trocado"}});
    EXPECT_EQ(Stored("NOME"), "Beta");
    EXPECT_FALSE(Products().Modified());
}

TEST_F(DataboundControlsTest, EditLengthLimitAndTheFieldsMessageForTooLongText) {
    // At 25 characters the text exceeds both the field's 20 and the smaller limit of 10, so every
    // case below ends in a refusal and they differ in who refuses.
    const std::string typed(25, 'x');
    // The field's own message with the box's name in front; it appears when the box sets no limit
    // and the text gets as far as the field.
    const std::string tooLong =
        "Campo \"Nome\": O texto tem 25 caracteres; o campo NOME aceita no máximo 20.";
    struct Case {
        std::string name;
        std::function<void(DBEdit&)> configure;
        std::string maxLength;  // as rendered; empty for none
        std::vector<std::string> alerts;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"default: the field's size; a longer post is refused by the box's name",
         [](DBEdit&) {},
         "20",
         {"O campo \"Nome\" aceita no máximo 20 caracteres."},
         "Alfa"},
        {"a smaller limit: the box refuses the longer post",
         [](DBEdit& edit) { edit.SetMaxLength(10); },
         "10",
         {"O campo \"Nome\" aceita no máximo 10 caracteres."},
         "Alfa"},
        {"no limit in the box: the field still refuses",
         [](DBEdit& edit) { edit.SetLimitToFieldSize(false); },
         "",
         {tooLong},
         "Alfa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DBEdit& edit = *ThePage().name;
        // The control lives on between cases, so both limits are put back before configure changes
        // one. With 0 here and the field limit on, the box renders the field's 20.
        edit.SetMaxLength(0);
        edit.SetLimitToFieldSize(true);
        c.configure(edit);
        Products().Edit();
        Reload();
        const std::string tag = TagOf("Nome");
        // Without a limit the attribute must be missing altogether, so its name is searched for
        // and not a value.
        if (c.maxLength.empty())
            EXPECT_EQ(tag.find("maxlength"), std::string::npos) << tag;
        else
            EXPECT_NE(tag.find("maxlength=\"" + c.maxLength + "\""), std::string::npos) << tag;
        EXPECT_EQ(Send({{"Nome", typed}}), c.alerts);
        EXPECT_EQ(Stored("NOME"), c.stored);
        // The refused text stays in the box as typed, and the field as it was.
        EXPECT_NE(TagOf("Nome").find("value=\"" + typed + "\""), std::string::npos) << TagOf("Nome");
        EXPECT_EQ(Products().FieldByName("NOME").AsString(), "Alfa");
        Products().Cancel();
    }
}

// Since the box is rendered empty, an empty post cannot be told from an untouched box; it has to
// keep the password instead of clearing it.
TEST_F(DataboundControlsTest, PasswordNeverReachesTheBrowserAndAnEmptyPostKeepsIt) {
    Products().Edit();
    Reload();
    EXPECT_NE(TagOf("Senha").find("type=\"password\""), std::string::npos);
    EXPECT_EQ(browser_->ValueOf("Senha"), "");
    // Searches the whole page, so the password may not turn up in another attribute or control
    // either.
    EXPECT_EQ(Html().find("segredo"), std::string::npos);
    Send({{"Senha", ""}});
    EXPECT_EQ(Stored("SENHA"), "segredo");
    EXPECT_FALSE(Products().Modified());
    Send({{"Senha", "outra"}});
    EXPECT_EQ(Stored("SENHA"), "outra");
    // The answer to the post is a new render, which must hide the newly typed password as well.
    EXPECT_EQ(Html().find("outra"), std::string::npos);
}

// Each case names the record whose value gives the starting tick, and then the tick to post. The
// text field stores "1" or "0", the boolean field "True" or "False".
TEST_F(DataboundControlsTest, CheckBoxShowsAndStoresItsValues) {
    struct Case {
        std::string name;
        int record;
        std::string box;
        std::string field;
        bool shownTicked;
        bool postTicked;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"ticked \"1\" unticked stores \"0\"", 1, "Autorizado", "AUTORIZADO", true, false, "0"},
        {"unticked \"0\" ticked stores \"1\"", 2, "Autorizado", "AUTORIZADO", false, true, "1"},
        {"left as it was: no change", 2, "Autorizado", "AUTORIZADO", false, false, "0"},
        {"a boolean field stores false", 1, "Ativo", "ATIVO", true, false, "False"},
        {"a boolean field stores true", 2, "Ativo", "ATIVO", false, true, "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Products().SetRecNo(c.record);
        Reload();
        // Still in Browse here: a check box ignores "readonly", so it has to be disabled to be
        // locked.
        EXPECT_NE(TagOf(c.box).find(" disabled"), std::string::npos) << "browse renders it disabled";
        Products().Edit();
        Reload();
        const std::string tag = TagOf(c.box);
        EXPECT_EQ(tag.find(" checked") != std::string::npos, c.shownTicked) << tag;
        EXPECT_EQ(tag.find(" disabled"), std::string::npos) << tag;
        // A browser sends nothing for an unticked box, so unticking is asked for by naming the box
        // in the second argument and not by posting a value.
        if (c.postTicked)
            Send({{c.box, "1"}});
        else
            Send({}, {c.box});
        EXPECT_EQ(Stored(c.field), c.stored);
        // Modified only when the tick changed: true to false in the first case modifies the
        // record, false to false in the third does not.
        EXPECT_EQ(Products().Modified(), c.shownTicked != c.postTicked);
        Products().Cancel();
    }
}

// The first part checks the display in Browse, the second posts to one control at a time within an
// edit.
TEST_F(DataboundControlsTest, OtherBoundControlsShowTheFieldAndStoreThePost) {
    Reload();
    EXPECT_NE(Html().find("<option value=\"Linux\" selected>"), std::string::npos);
    // This box exchanges year-month-day text with the browser, while the field's own text is
    // day/month/year, as the "04/03/2021" case below shows.
    EXPECT_EQ(browser_->ValueOf("Entrada"), "2020-01-15");
    EXPECT_EQ(browser_->TextOf("Rotulo"), "Alfa");
    // DBText splits at the line feed and drops a carriage return before it, so plain line feeds
    // are expected.
    EXPECT_EQ(browser_->TextOf("Notas"), "linha um\nlinha dois");
    EXPECT_NE(TagOf("Ambiente").find(" disabled"), std::string::npos);

    struct Case {
        std::string control;
        std::string posted;
        std::string field;
        std::string stored;
    };
    // The two Descricao cases belong together: a changed text is stored with "\n" for each posted
    // "\r\n", while posting the shown text again writes nothing and so keeps the "\r\n" already in
    // the field.
    const std::vector<Case> cases = {
        {"Descricao", "novo\r\ntexto", "DESCRICAO", "novo\ntexto"},
        {"Descricao", "linha um\r\nlinha dois", "DESCRICAO",
         "linha um\r\nlinha dois"},  // as shown: unchanged
        {"Ambiente", "Outros", "AMBIENTE", "Outros"},
        {"Ambiente", "", "AMBIENTE", ""},
        {"Entrada", "2021-03-04", "ENTRADA", "04/03/2021"},
        {"Entrada", "", "ENTRADA", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control + " <- " + c.posted);
        // Edit comes before Reload so that the render is made for the edit; the other way round
        // the post would be ignored.
        Products().Edit();
        Reload();
        EXPECT_TRUE(Send({{c.control, c.posted}}).empty());
        EXPECT_EQ(Stored(c.field), c.stored);
        Products().Cancel();
    }
}

// The empty choice depends on the field's value at each render: hidden while "Linux" is chosen,
// back once the field is cleared, and gone again when the list has no items.
TEST_F(DataboundControlsTest, ListOffersTheEmptyChoiceOnlyUntilAnItemIsChosen) {
    ThePage().environment->SetNoSelectionText("-- Selecione --");
    ThePage().environment->SetNoSelectionOnlyUntilChosen(true);
    Products().Edit();
    Reload();
    EXPECT_EQ(Html().find("-- Selecione --"), std::string::npos);  // "Linux" is chosen
    // No choice is not offered now: a post of one is refused like any value the list does not hold.
    for (const std::string posted : {"", "Solaris"}) {
        SCOPED_TRACE(posted);
        EXPECT_EQ(Send({{"Ambiente", posted}}),
                  std::vector<std::string>{"O campo \"Ambiente\" aceita apenas um dos itens da lista."});
        EXPECT_EQ(Stored("AMBIENTE"), "Linux");
        Reload();
    }
    // Clears the field while the edit goes on, so the next render finds nothing chosen and offers
    // the empty choice again.
    Products().FieldByName("AMBIENTE").Clear();
    Reload();
    EXPECT_NE(Html().find("<option value=\"\">-- Selecione --</option>"), std::string::npos);
    // A list without items shows nothing, not even the empty choice.
    ThePage().environment->SetItems({});
    Reload();
    EXPECT_EQ(Html().find("-- Selecione --"), std::string::npos);
    Products().Cancel();

    // Items written "name=value" show their name; the value is the whole item.
    ComboBox& list = *ThePage().Add<ComboBox>("Lista");
    // The name ends at the last "=": "Gestão=Clínica=7" shows "Gestão=Clínica", although its name
    // holds an "=" itself.
    list.SetItems({"Gestão=Clínica=7", "Outro=8"});
    list.SetShowNames(true);
    Reload();
    EXPECT_NE(Html().find("<option value=\"Gestão=Clínica=7\">Gestão=Clínica</option>"), std::string::npos);
    // This list was given no data source, so it takes the post although the edit has been
    // cancelled.
    Send({{"Lista", "Outro=8"}});
    EXPECT_EQ(list.Value(), "Outro=8");
}

TEST_F(DataboundControlsTest, CalendarDateBoxTakesOnlyRealDaysAndACancelDropsWhatWasRefused) {
    // With these texts set the box shows and takes dd/mm/yyyy; without them, as in the test above,
    // it showed "2020-01-15" for the same field.
    ThePage().entry->SetCalendarTexts({{"January", "February", "March", "April", "May", "June", "July", "August",
                                        "September", "October", "November", "December"},
                                       {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
                                       "Previous Year",
                                       "Next Year",
                                       "Previous Month",
                                       "Next Month"});
    Products().Edit();
    Reload();
    EXPECT_EQ(browser_->ValueOf("Entrada"), "15/01/2020");
    // The texts travel inside a tag attribute, so their quotes must be escaped or they would end
    // it early.
    EXPECT_NE(TagOf("Entrada").find("&quot;Previous Month&quot;"), std::string::npos) << TagOf("Entrada");
    struct Case {
        std::string posted;
        std::string stored;  // empty: refused
    };
    // 2024 is a leap year and 2023 is not, and April has 30 days. Blanks around a date are
    // dropped, but year-first order and missing leading zeros are refused.
    for (const Case& c : std::vector<Case>{{"29/02/2024", "29/02/2024"},
                                           {" 01/12/2021 ", "01/12/2021"},
                                           {"29/02/2023", ""},
                                           {"31/04/2021", ""},
                                           {"2021-03-04", ""},
                                           {"1/2/2021", ""}}) {
        SCOPED_TRACE(c.posted);
        const std::vector<std::string> alerts = Send({{"Entrada", c.posted}});
        if (c.stored.empty()) {
            // Stops the test here if there is no alert, because the next line reads the first
            // element.
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_NE(alerts[0].find("dd/mm/aaaa"), std::string::npos) << alerts[0];
            // The typed text stays in the box for another try.
            EXPECT_EQ(browser_->ValueOf("Entrada"), c.posted);
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(Stored("ENTRADA"), c.stored);
        }
    }
    // The box still holds a refused text: the navigator's cancel takes none of the values and ends the edit.
    EXPECT_TRUE(Click("Navegador_cancel", "cancel").empty());
    EXPECT_EQ(Products().State(), DataSetState::Browse);
    // The field has its value from before the edit again, and the refused text no longer covers
    // it.
    EXPECT_EQ(browser_->ValueOf("Entrada"), "15/01/2020");
}

// Covers both orders of destruction. With the data set gone the source reports none; with the
// source gone the binding's token has expired. Either way ActiveDataSet returns nullptr and the
// controls render as unbound.
TEST_F(DataboundControlsTest, ControlsOutliveTheirDataSetAndTheirDataSource) {
    struct Case {
        std::string name;
        std::function<void(DataboundSiteData&)> release;
    };
    const std::vector<Case> cases = {
        {"data set destroyed first", [](DataboundSiteData& data) { data.products.reset(); }},
        {"data source destroyed first", [](DataboundSiteData& data) { data.source.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the application, so it is destroyed after the sessions that use its
        // entries.
        DataboundTestDatabase database;
        Application application(TDataboundPage::Class(), [&] {
            auto controller = std::make_unique<ServerController>();
            controller->OnNewSession = [entries = database.LoginEntries()](Session& session, PageClass&) {
                session.SetData(std::make_unique<DataboundSiteData>(entries));
            };
            return controller;
        }());
        TestBrowser browser(application);
        browser.Open();
        EXPECT_EQ(browser.ValueOf("Nome"), "Alfa");
        // Destroys the object inside the running session, while the page's controls still point at
        // it.
        c.release(application.Sessions().Find(browser.SessionId())->Data<DataboundSiteData>());
        browser.Reload();
        EXPECT_EQ(browser.ValueOf("Nome"), "");
        EXPECT_FALSE(browser.Shows("Grade_row_1"));
        // A disabled navigator button keeps type "button", so this shows that Next is off without
        // a data set.
        EXPECT_NE(browser.Html().find("id=\"Navegador_next\" type=\"button\""), std::string::npos);
        // A post to a box without a field is dropped quietly; it must neither fail nor raise an
        // alert.
        browser.Click("Enviar", {{"Nome", "x"}});
        EXPECT_TRUE(browser.Alerts().empty());
        // The session ends with the application: the page's controls go after what they watched.
    }
}

// The reverse of the test above: here the controls go first, and the source must not keep their
// observers.
TEST_F(DataboundControlsTest, DataSetOutlivesThePageItsControlsWatched) {
    {
        Page page(PageClass{"TAvulsa", "Avulsa", 0, {}});
        auto* edit = page.Add<DBEdit>("Nome");
        edit->SetDataSource(Data().source.get());
        edit->SetDataField("NOME");
        auto* grid = page.Add<DBGrid>("Grade");
        grid->SetDataSource(Data().source.get());
        // Reading the value shows that the binding works before the page, and with it the
        // controls, is destroyed at the end of this block.
        EXPECT_EQ(edit->Text(), "Alfa");
    }
    // Notifications after the page went reach no control of it.
    Products().Next();
    // Moving, editing, cancelling and closing make the source notify its observers; one left
    // behind by the page would run on a destroyed control.
    Products().Edit();
    Products().Cancel();
    Products().Close();
    EXPECT_FALSE(Products().Active());
}

}  // namespace
}  // namespace webform::testing
