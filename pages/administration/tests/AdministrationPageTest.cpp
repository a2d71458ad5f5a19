/*
 * Drives the users page and the groups page over real requests and checks three things after each
 * step: what the page shows, what the tables hold and what the audit trail recorded. A test logs
 * in, opens a page with its menu button, acts through the grid, the navigator or the transfer
 * buttons, and then compares. Direct SQL prepares data and also plays another session that changes
 * a row behind the open page. Looking inside the server session gives the dataset state and list
 * contents that the HTML alone cannot prove.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <set>

#include "data/TDM.h"
#include "pages/administration/AdministrationPage.h"
#include "pages/administration/TFmGrupoPermissoes.h"
#include "pages/administration/TFmUsuarios.h"
#include "pages/entry/TextRules.h"
#include "session/TUserSession.h"
#include "tests/support/SiteTestFixture.h"

namespace {

using Texts = std::vector<std::string>;
using Codes = std::set<std::int64_t>;

// The titles tell the tests which page is showing, since a refused page leaves the menu's title in
// place. The messages are compared as whole alert lists, so one changed character or one extra
// alert fails a test.
const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kUsersTitle = "Usuários do Sistema";
const char* const kGroupsTitle = "Grupos e Permissões do Sistema";
const char* const kUsersButton = "FramMenu1_IWImageFile14";
const char* const kGroupsButton = "FramMenu1_IWImageFile15";
const char* const kNothingSelected = "Pelo menos um item da lista deve ser selecionado";
const char* const kUserNotStored = "Grave o usuário antes de definir os seus grupos";
const char* const kGroupNotStored = "Grave o grupo antes de definir as suas permissões";
const char* const kInitialPassword = "inicial1";

// The seeded groups: 1 companies, 2 auditors, 3 consultants, 4 the secretariat (ADMIN's).
const Texts kSeededGroups = {"Auditores", "Consultores", "Empresas", "Secretaria"};

// Seeds the accounts that every test here starts from and holds the helpers that turn a user's
// action into a request. Row positions used in the tests, such as row 2 for Eva, depend on the
// order of this seeding.
class AdministrationPageTest : public SiteTestFixture {
  protected:
    AdministrationPageTest() {
        // This is the value that the test of a new account later expects in SENHA, although nobody
        // types a password in the grid.
        SetSetting("SenhaInicialUsuarios", kInitialPassword);
        // After ADMIN (code 1), in the order the table returns them: seven staff accounts, two pages.
        const std::vector<std::pair<std::string, std::string>> staff = {
            {"EVA", "Eva Souza"},         {"CARLOS", "Carlos Souza"}, {"DANIEL", "Daniel Lima"},
            {"BEATRIZ", "Beatriz Prado"}, {"FABIO", "Fabio Rocha"},   {"GUSTAVO", "Gustavo Souza"}};
        // Codes run from 300 for EVA to 305 for GUSTAVO. With ADMIN in front and five rows a page,
        // the first page ends at BEATRIZ (303) and FABIO (304) opens the second, which is why row
        // 2 is EVA and row 3 is CARLOS (301).
        int code = 300;
        for (const auto& [login, name] : staff)
            AddAccount({.code = code++, .login = login, .password = "s1", .name = name, .tipo = "U"});
        // A participant of the same company and system: never listed.
        AddAccount({.code = 400, .login = "CLINSOFT", .password = "e1", .name = "Clinsoft", .groups = {1}});
        // The company row carries the same code, login and password as the account added above, so
        // the participant exists in both tables.
        Sql("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (400, 'Clinsoft', "
            "'CLINSOFT', 'e1')");
    }

    // Helpers that assert return void because ASSERT_EQ leaves the function with a plain return.
    // The title check also shows any alerts in the failure text, which tells why a login was
    // refused.
    void LogIn(const std::string& login, const std::string& password) {
        OpenSite();
        browser->Click("IWButton4", {{"edtUsuario", login}, {"edtSenha", password}});
        ASSERT_EQ(browser->Title(), kMenuTitle) << ::testing::PrintToString(browser->Alerts());
    }

    void OpenUsers() {
        LogIn("admin", "admin123");
        browser->Click(kUsersButton);
        ASSERT_EQ(browser->Title(), kUsersTitle) << ::testing::PrintToString(browser->Alerts());
    }

    void OpenGroups() {
        LogIn("admin", "admin123");
        browser->Click(kGroupsButton);
        ASSERT_EQ(browser->Title(), kGroupsTitle) << ::testing::PrintToString(browser->Alerts());
    }

    // The cast to a reference throws std::bad_cast when the active page is of another kind, so
    // this is for use only while the users page or the groups page is showing.
    static AdministrationPage& Page(webform::Session& session) {
        return dynamic_cast<AdministrationPage&>(*session.ActivePage());
    }

    /// The texts of a list of the page shown, as the server holds them.
    Texts ListTexts(const std::string& list) {
        // The texts are copied into strings while the session is being looked at, so the result
        // stays valid after later requests rebuild the list. The name must be that of a ListBox on
        // the active page, because the cast pointer is used directly.
        return InSession([&](webform::Session& session) {
            Texts texts;
            auto* box = dynamic_cast<webform::ListBox*>(Page(session).FindComponent(list));
            for (const auto& item : box->Items()) texts.push_back(item.text);
            return texts;
        });
    }

    /// Clicks a button with these items of the list selected, as a browser posts a multiple selection.
    void ClickWithSelection(const std::string& button, const std::string& list, const Texts& selected) {
        // A vector of pairs and not a map, because a multiple selection repeats the list's name
        // once for each selected item. With nothing selected the post carries no pair for the list
        // at all, which is the case that brings the message about selecting an item.
        std::vector<std::pair<std::string, std::string>> post{
            {"__seq", browser->Sequence()}, {"__event", button}, {"__kind", "click"}, {"__arg", ""}};
        // Items are posted by position, counted from 0 in the server's list. With Auditores,
        // Consultores and Empresas at the left, selecting Consultores posts the list's name with
        // "1". A text that is not in the list adds nothing to the post.
        const Texts texts = ListTexts(list);
        for (std::size_t index = 0; index < texts.size(); ++index)
            if (std::find(selected.begin(), selected.end(), texts[index]) != selected.end())
                post.emplace_back(list, std::to_string(index));
        browser->PostRaw(post);
    }

    // The button's name goes in twice, as the end of the control's id and as the argument of the
    // click.
    void Navigator(const std::string& button) {
        browser->Click("IWDBNavigator1_" + button, {}, "click", button);
    }

    /// Makes the record at this position of the grid current, as a click on its link does.
    void ClickRow(const std::string& grid, int record) {
        // Records count from 1. Record 2 of GrdUsuarios clicks the control GrdUsuarios_link_2_1
        // with the argument row:2:1, where the last number is the column of the link.
        const std::string key = std::to_string(record);
        browser->Click(grid + "_link_" + key + "_1", {}, "click", "row:" + key + ":1");
    }

    // Collects the first column into a set, so the order of the rows does not matter and repeated
    // values count once. The column has to hold integers: std::get throws on a null or a text. No
    // rows give an empty set.
    Codes Column(const std::string& sql, const std::vector<database::Value>& parameters = {}) {
        Codes codes;
        for (const auto& row : Sql(sql, parameters).Rows) codes.insert(std::get<std::int64_t>(row.at(0)));
        return codes;
    }

    // Limited to system 6 and company 1, the pair under which the tests insert their own
    // memberships.
    Codes GroupsOf(int user) {
        return Column("select GRUPO from USUARIOS_GRUPO where USUARIO=? and SISTEMA=6 and EMPRESA=1",
                      {std::int64_t{user}});
    }

    Codes GrantsOf(int group) {
        return Column("select PERMISSAO from GRUPOS_PERMISSAO where GRUPO=? and SISTEMA=6 and EMPRESA=1",
                      {std::int64_t{group}});
    }

    /// The users page again, then a new row, or the second row in edit, posted with these boxes.
    void PostUserRow(bool inserting, const std::map<std::string, std::string>& boxes) {
        // Pressing the menu button first loads the users afresh, so a row left open by an earlier
        // case does not carry over into this one.
        browser->Click(kUsersButton);
        if (inserting) {
            Navigator("insert");
        } else {
            // The navigator works on the current row, so the row has to be chosen before the edit
            // starts. Row 2 is Eva, code 300.
            ClickRow("GrdUsuarios", 2);
            Navigator("edit");
        }
        browser->Click("IWDBNavigator1_post", boxes, "click", "post");
    }

    /// The newest entry of the audit trail: who, kind, object, before, after.
    std::vector<std::string> NewestEntry() {
        // The newest entry is the one with the highest CODIGO. The values come back in the order
        // of the select, and the expected vectors in the tests follow that order.
        const auto rows =
            Sql("select first 1 LOGIN, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA order by CODIGO desc").Rows;
        // An empty trail gives an empty vector, so a comparison with five expected values fails
        // with a readable message and no exception.
        std::vector<std::string> entry;
        if (rows.empty()) return entry;
        for (const auto& value : rows.front()) {
            // A value that is not text, a null included, becomes an empty string. An entry for a
            // new account therefore compares its ANTES with "" whether the column is null or
            // empty.
            const auto* text = std::get_if<std::string>(&value);
            entry.push_back(text ? *text : std::string());
        }
        return entry;
    }
    std::int64_t Entries() {
        return std::get<std::int64_t>(Sql("select count(*) from AUDITORIA").Rows.at(0).at(0));
    }

    // Reads the row that is current on the server, which is how the tests see where a click, a
    // page change or a search has moved to.
    std::string CurrentField(const std::string& field) {
        return InSession(
            [&](webform::Session&) { return CurrentDM().CDSUsuarios.FieldByName(field).AsString(); });
    }
};

// Follows the page from its opening, where ADMIN's row is current, to a user without groups and on
// to the second page, checking that both lists follow the current row.
TEST_F(AdministrationPageTest, UsersPageListsStaffFiveAPageWithThePagerAndTheFirstUsersGroups) {
    OpenUsers();
    EXPECT_EQ(browser->TextOf("LPesq"), "Pesquisar por Código");
    // The [^>]* keeps the match inside the one tag, so the height has to stand on the menu frame's
    // own element and not on something after it.
    EXPECT_TRUE(std::regex_search(browser->Html(), std::regex("id=\"FramMenu1\"[^>]*height:89px")));
    // Seven accounts at five a page make two pages.
    EXPECT_EQ(browser->TextOf("GrdUsuarios_pages"), "1 de 2");
    for (int record = 1; record <= 5; ++record)
        EXPECT_TRUE(browser->Shows("GrdUsuarios_row_" + std::to_string(record)));
    EXPECT_FALSE(browser->Shows("GrdUsuarios_row_6"));
    // The current row carries the browse mark; no cell is editable before the navigator's edit or insert.
    EXPECT_EQ(browser->TextOf("GrdUsuarios_cell_1_0"), "\u25B6");
    EXPECT_FALSE(browser->Shows("GrdUsuarios_edit_1"));
    // ADMIN belongs to the secretariat only, so the other three seeded groups remain at the left.
    EXPECT_EQ(ListTexts("LstUsuPermissoes"), Texts{"Secretaria"});
    EXPECT_EQ(ListTexts("LstPermissoes"), (Texts{"Auditores", "Consultores", "Empresas"}));

    // Seven staff accounts; the participant is not among them.
    const int users = InSession([](webform::Session&) { return CurrentDM().CDSUsuarios.RecordCount(); });
    // The dataset holds the rows of both pages, ADMIN and the six added accounts. The search of
    // the HTML below sees only the page shown, so this count is what rules out the participant on
    // the second page.
    EXPECT_EQ(users, 7);
    EXPECT_EQ(browser->Html().find("CLINSOFT"), std::string::npos);

    // A user in no group: nothing at the right, every group at the left.
    ClickRow("GrdUsuarios", 2);
    EXPECT_EQ(CurrentField("LOGIN"), "EVA");
    EXPECT_TRUE(ListTexts("LstUsuPermissoes").empty());
    EXPECT_EQ(ListTexts("LstPermissoes"), kSeededGroups);

    // Changing the page also moves the current row to the first one of the new page, here the
    // sixth account.
    browser->Click("GrdUsuarios_next", {}, "click", "page:2");
    EXPECT_EQ(browser->TextOf("GrdUsuarios_pages"), "2 de 2");
    EXPECT_EQ(CurrentField("LOGIN"), "FABIO");
}

// Each case gives Eva a set of groups, loads the page again, presses one transfer button and
// compares the alerts, the stored memberships and both lists.
TEST_F(AdministrationPageTest, TransfersMoveGroupsAndWriteEachMoveAtOnce) {
    // Two groups whose descriptions differ only in letter case show as one item.
    Sql("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 7, 'Auditoria Externa')");
    // Groups 7 and 8 share one item, and the item stands for 7, the first found. Taking all groups
    // therefore stores 1, 2, 3, 4 and 7 but not 8.
    Sql("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 8, 'AUDITORIA EXTERNA')");
    // Six groups but five items, because 7 and 8 fold into one. The order is the sorted one, as
    // the joined lists are sorted before they are compared.
    const Texts allGroups = {"Auditores", "Auditoria Externa", "Consultores", "Empresas", "Secretaria"};
    struct Case {
        std::string name;
        Codes before;
        std::string button;
        std::string list;
        Texts selected;
        Codes after;
        Texts alerts{};
        Texts staleItems{};  // left items a stale page still shows
    };
    // The numbers are group codes: 1 Empresas, 2 Auditores, 3 Consultores, 4 Secretaria. In the
    // last case 99 has no row in GRUPOS and so no description to select it by, yet removing all
    // has to clear that membership too.
    const std::vector<Case> cases = {
        {"one", {}, "Btndireita", "LstPermissoes", {"Auditores"}, {2}},
        {"several, one held already (stale page)",
         {2},
         "Btndireita",
         "LstPermissoes",
         {"Auditores", "Consultores"},
         {2, 3},
         {},
         {"Auditores"}},
        {"none selected", {4}, "Btndireita", "LstPermissoes", {}, {4}, {kNothingSelected}},
        {"all", {4}, "BtnTodosDireita", "LstPermissoes", {}, {1, 2, 3, 4, 7}},
        {"all when all are held", {1, 2, 3, 4, 7}, "BtnTodosDireita", "LstPermissoes", {}, {1, 2, 3, 4, 7}},
        {"differing in case acts on the first found",
         {},
         "Btndireita",
         "LstPermissoes",
         {"Auditoria Externa"},
         {7}},
        {"remove one", {2, 3}, "BtnEsquerda", "LstUsuPermissoes", {"Auditores"}, {3}},
        {"remove none selected", {2}, "BtnEsquerda", "LstUsuPermissoes", {}, {2}, {kNothingSelected}},
        {"remove all, a group that is gone included",
         {2, 99},
         "BtnTodosEsquerda",
         "LstUsuPermissoes",
         {},
         {}},
    };
    OpenUsers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, so that the memberships are exactly those listed
        // in the case.
        Sql("delete from USUARIOS_GRUPO where USUARIO=300");
        for (const std::int64_t group : c.before)
            Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (300, ?, 6, 1)",
                {group});
        // Pressing the users button again reloads the page.
        browser->Click(kUsersButton);
        ClickRow("GrdUsuarios", 2);
        // Stops the test unless Eva is current, since the transfer would otherwise change another
        // user's groups and the comparison would mislead.
        ASSERT_EQ(CurrentField("CODIGO"), "300");
        if (!c.staleItems.empty()) {
            // The extra item goes into the server's own list, so that the posted position means
            // the same item on both sides. It imitates a page drawn before another session gave
            // the user that group; the reload then draws it for the browser.
            InSession([&](webform::Session& session) {
                for (const std::string& item : c.staleItems) Page(session).LstPermissoes->AddItem(item);
            });
            browser->Reload();
        }
        ClickWithSelection(c.button, c.list, c.selected);
        EXPECT_EQ(browser->Alerts(), c.alerts);
        EXPECT_EQ(GroupsOf(300), c.after);
        // The lists are rebuilt from what is stored: every group once, at one side or the other.
        Texts shown = ListTexts("LstPermissoes");
        const Texts right = ListTexts("LstUsuPermissoes");
        // One item for each held group: a membership shown twice or left out would change the
        // size.
        EXPECT_EQ(right.size(), c.after.size());
        // Left and right joined must give each item once. A group shown on both sides would appear
        // twice after the sort, and one shown on neither would be missing.
        shown.insert(shown.end(), right.begin(), right.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, allGroups);
    }
}

// A row still being inserted has no stored owner for a membership or a grant, so both pages have
// to refuse the transfer with their own message. One selected item is tried on the users page and
// the button for all on the groups page.
TEST_F(AdministrationPageTest, TransfersWaitUntilTheNewRowIsStored) {
    OpenUsers();
    Navigator("insert");
    ClickWithSelection("Btndireita", "LstPermissoes", {"Auditores"});
    EXPECT_EQ(browser->Alerts(), Texts{kUserNotStored});
    Navigator("cancel");
    OpenGroups();
    Navigator("insert");
    ClickWithSelection("BtnTodosDireita", "LstPermissoes", {});
    EXPECT_EQ(browser->Alerts(), Texts{kGroupNotStored});
    // Looks under code 0, for a user and for a group, so that a transfer filed under an unset code
    // would be noticed.
    EXPECT_EQ(GroupsOf(0), Codes{});
    EXPECT_EQ(GrantsOf(0), Codes{});
}

TEST_F(AdministrationPageTest, NewAccountStartsWithItsValuesAndIsStoredWithTheInitialPassword) {
    struct Case {
        std::string typedLogin;
        std::string storedLogin;
    };
    // Only the letters a to z become capitals, as at every login.
    const std::vector<Case> cases = {{"marina", "MARINA"}, {"joão", "JOãO"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typedLogin);
        OpenUsers();
        // An increment of 0 reads the generator without advancing it, so this foretells the code
        // of the next account: a generator at 500 gives 501. It must be read before the insert,
        // and nothing else may create an account in between.
        const std::int64_t key = std::get<std::int64_t>(
            Sql("select gen_id(GEN_CHAVE_USUARIOS, 0) + 1 from rdb$database").Rows[0][0]);
        Navigator("insert");
        EXPECT_EQ(browser->TextOf("GrdUsuarios_cell_new_0"), "*");
        // Box 1 is the name, box 2 the login and box 3 the e-mail. The login and the e-mail start
        // with placeholder texts, while the name starts empty and has to be typed.
        EXPECT_EQ(browser->ValueOf("GrdUsuarios_edit_2"), "0");
        EXPECT_EQ(browser->ValueOf("GrdUsuarios_edit_3"), "@");
        EXPECT_EQ(browser->ValueOf("GrdUsuarios_edit_1"), "");
        browser->Click("IWDBNavigator1_post",
                       {{"GrdUsuarios_edit_1", "Marina Alves"},
                        {"GrdUsuarios_edit_2", c.typedLogin},
                        {"GrdUsuarios_edit_3", "marina@tavo.org.br"}},
                       "click", "post");
        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        const auto rows =
            Sql("select SISTEMA, EMPRESA, NOME, LOGIN, SENHA, EMAIL, TIPO, EMPRESAPADRAO from USUARIOS "
                "where CODIGO=?",
                {key})
                .Rows;
        ASSERT_EQ(rows.size(), 1u);
        // The order follows the columns of the select. The values are variants, which are equal
        // only when the type matches too, hence the explicit int64 and string.
        const std::vector<database::Value> expected = {std::int64_t{6},
                                                       std::int64_t{1},
                                                       std::string("Marina Alves"),
                                                       c.storedLogin,
                                                       std::string(kInitialPassword),
                                                       std::string("marina@tavo.org.br"),
                                                       std::string("U"),
                                                       std::int64_t{0}};
        EXPECT_EQ(rows[0], expected);
        // Recorded without the password.
        EXPECT_EQ(NewestEntry(),
                  (std::vector<std::string>{"ADMIN", "CONTA_INCLUIDA",
                                            "usuário " + std::to_string(key) + " (" + c.storedLogin + ")", "",
                                            "NOME: Marina Alves; LOGIN: " + c.storedLogin +
                                                "; EMPRESAPADRAO: 0; EMAIL: marina@tavo.org.br; TIPO: U"}));
        // Takes the account out again, so that the next case starts from the seeded ones.
        Sql("delete from USUARIOS where CODIGO=?", {key});
    }
}

// Leaves an edit open across requests and checks that the rows, the edit and the drawn page
// survive although the database attachment does not stay with the session.
TEST_F(AdministrationPageTest, ASessionHoldsNoAttachmentBetweenRequestsAndKeepsItsEditUnchanged) {
    // Asked between browser requests, so it tells whether the last one left its attachment open.
    const auto connected = [this] {
        return InSession([](webform::Session&) { return CurrentDM().BD.Connected(); });
    };
    OpenUsers();
    ClickRow("GrdUsuarios", 2);
    ASSERT_EQ(CurrentField("CODIGO"), "300");
    Navigator("edit");
    const std::string gridBefore = browser->Html();
    // Each request gave its attachment back to the pool; the dataset keeps its rows and its edit.
    EXPECT_FALSE(connected());
    InSession([](webform::Session&) {
        EXPECT_EQ(CurrentDM().CDSUsuarios.State(), database::DataSetState::Edit);
        EXPECT_EQ(CurrentDM().CDSUsuarios.RecordCount(), 7);
    });

    // The page is as it was; the edit goes through on the attachment the next request borrows.
    browser->Reload();
    // The whole HTML is compared, so any difference in the rows, the marks or the open boxes after
    // the reload would fail here.
    EXPECT_EQ(browser->Html(), gridBefore);
    browser->Click("IWDBNavigator1_post", {{"GrdUsuarios_edit_1", "Eva Souza Lima"}}, "click", "post");
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(Sql("select NOME from USUARIOS where CODIGO=300").Rows.at(0).at(0),
              database::Value(std::string("Eva Souza Lima")));
    // The dataset still knows its place after the save: the row after Eva is Carlos, 301.
    Navigator("next");
    EXPECT_EQ(CurrentField("CODIGO"), "301");
    InSession([](webform::Session&) { EXPECT_EQ(CurrentDM().CDSUsuarios.RecordCount(), 7); });
    EXPECT_FALSE(connected());
}

// The typed "admin" becomes ADMIN, the login of account 1. A refused insert drops the new row and
// reloads the users, unlike a refused edit, which stays open.
TEST_F(AdministrationPageTest, ADuplicateLoginOnInsertIsRefusedAndTheGridShowsWhatIsStored) {
    OpenUsers();
    const auto before = Sql("select count(*) from USUARIOS").Rows;
    Navigator("insert");
    browser->Click("IWDBNavigator1_post",
                   {{"GrdUsuarios_edit_1", "Outro Admin"}, {"GrdUsuarios_edit_2", "admin"}}, "click", "post");
    EXPECT_EQ(browser->Alerts(), Texts{"Login já existente, informe outro"});
    EXPECT_EQ(Sql("select count(*) from USUARIOS").Rows, before);
    // The render that showed the message reloaded the users: the new row is gone, the marker consumed.
    EXPECT_FALSE(browser->Shows("GrdUsuarios_row_new"));
    EXPECT_FALSE(browser->Shows("GrdUsuarios_edit_1"));
    InSession([](webform::Session&) {
        EXPECT_EQ(CurrentDM().CDSUsuarios.State(), database::DataSetState::Browse);
        EXPECT_EQ(CurrentDM().CDSUsuarios.RecordCount(), 7);
        EXPECT_EQ(TUserSession::Current().MensagemPendente, "");
    });
}

// A refused edit leaves the row in edit with the typed text, records nothing and leaves nothing
// waiting in the dataset. The boxes are compared without regard to letter case, because a login
// typed as "carlos" may come back in capitals.
TEST_F(AdministrationPageTest, ARefusedSaveIsToldKeepsWhatWasTypedAndIsNeverSentAgain) {
    OpenUsers();
    struct Case {
        std::string name;
        std::string behind;  // what another session changed meanwhile
        std::map<std::string, std::string> typed;
        std::string alert;
    };
    // In the second case the other session changes NOME while only the e-mail is typed. The save
    // is refused all the same, so it depends on the row still being as it was loaded and not just
    // on the typed column.
    const std::vector<Case> cases = {
        {"another account's login",
         "",
         {{"GrdUsuarios_edit_2", "carlos"}},
         "Login já existente, informe outro"},
        {"a row another session changed",
         "update USUARIOS set NOME='Eva Souza Prado' where CODIGO=300",
         {{"GrdUsuarios_edit_3", "eva@tavo.org.br"}},
         "Erro ao realizar a gravação dos dados"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        browser->Click(kUsersButton);
        ClickRow("GrdUsuarios", 2);
        ASSERT_EQ(CurrentField("CODIGO"), "300");
        // Must come after the page has loaded the row and before the save, so that the dataset
        // holds the older name.
        if (!c.behind.empty()) Sql(c.behind);
        // Read after the other session's change, so that it holds what must still be stored once
        // the save has been refused.
        const auto expected = Sql("select NOME, LOGIN, EMAIL from USUARIOS where CODIGO=300").Rows;
        Navigator("edit");
        browser->Click("IWDBNavigator1_post", c.typed, "click", "post");
        EXPECT_EQ(browser->Alerts(), Texts{c.alert});
        EXPECT_EQ(Sql("select NOME, LOGIN, EMAIL from USUARIOS where CODIGO=300").Rows, expected);
        // Still in edit, as typed: not shown as stored, and ready for another try.
        for (const auto& [box, text] : c.typed)
            EXPECT_EQ(webform::ListBox::FoldCase(browser->ValueOf(box)), webform::ListBox::FoldCase(text))
                << box;
        // A change count of 0 means that no pending change remains in the dataset which a later
        // save of another row could send along.
        InSession([](webform::Session&) {
            EXPECT_EQ(CurrentDM().CDSUsuarios.State(), database::DataSetState::Edit);
            EXPECT_EQ(CurrentDM().CDSUsuarios.ChangeCount(), 0);
        });
        // The grid shows the row as stored now.
        Navigator("cancel");
        // In the second case this is "Eva Souza Prado", the name given by the other session, so
        // cancelling has to fetch the row again and not just restore the values loaded earlier.
        EXPECT_EQ(CurrentField("NOME"), std::get<std::string>(expected.at(0).at(0)));
    }
    // Nothing refused was recorded; a valid save of another row is stored, recorded, and tells nothing.
    const std::int64_t entries = Entries();
    // Zero also shows that logging in and opening the page add no entry to the trail.
    EXPECT_EQ(entries, 0);
    ClickRow("GrdUsuarios", 3);
    ASSERT_EQ(CurrentField("CODIGO"), "301");
    Navigator("edit");
    browser->Click("IWDBNavigator1_post", {{"GrdUsuarios_edit_3", "carlos@tavo.org.br"}}, "click", "post");
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(Sql("select EMAIL from USUARIOS where CODIGO=301").Rows.at(0).at(0),
              database::Value(std::string("carlos@tavo.org.br")));
    // Only the changed column is listed. Carlos was added without an e-mail, so the text before
    // the change ends right after the label.
    EXPECT_EQ(NewestEntry(), (std::vector<std::string>{"ADMIN", "CONTA_ALTERADA", "usuário 301 (CARLOS)",
                                                       "EMAIL: ", "EMAIL: carlos@tavo.org.br"}));
    EXPECT_EQ(Entries(), entries + 1);
}

// The page still offers Auditores although it is stored by now. The transfer has to pass over
// group 2 and add group 3, without an alert for the one already held.
TEST_F(AdministrationPageTest, ATransferFromAStalePageInsertsWhatIsMissingAndReportsNothing) {
    OpenUsers();
    ClickRow("GrdUsuarios", 2);
    ASSERT_EQ(CurrentField("CODIGO"), "300");
    // Another session gives Eva the auditors' group while this page still offers it.
    Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (300, 2, 6, 1)");
    ClickWithSelection("Btndireita", "LstPermissoes", {"Auditores", "Consultores"});
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    EXPECT_EQ(GroupsOf(300), (Codes{2, 3}));
    EXPECT_EQ(ListTexts("LstUsuPermissoes"), (Texts{"Auditores", "Consultores"}));
}

// A login that looks like another on screen must not be stored, whether its blanks are ordinary,
// no-break or a tab. The message depends on which check stops it first.
TEST_F(AdministrationPageTest, LookAlikeLoginsAreRefusedNamingTheBox) {
    struct Case {
        std::string name;
        bool inserting;
        std::string typed;
        std::string alert;  // empty: stored
    };
    const std::string blank = "O campo \"Login\" não pode começar nem terminar com espaço.";
    // The taken login is looked for before the blanks are checked: "admin " is told as taken,
    // because trailing blanks do not count in the comparison, while "marina " is free and gets the
    // message about blanks. The case that is stored must stay last, since a stored MARINA would
    // turn "marina " into a taken login.
    const std::vector<Case> cases = {
        {"a leading blank", true, " admin", blank},
        {"a trailing blank", true, "marina ", blank},
        {"a no-break space", true, "marina\xC2\xA0", blank},
        {"a tab", true, "mari\tna", "O campo \"Login\" contém caracteres de controle."},
        {"a taken login with a trailing blank, as the database compares", true, "admin ",
         "Login já existente, informe outro"},
        {"a blank given to a stored login", false, " eva", blank},
        {"a new login without blanks", true, "marina", ""},
    };
    OpenUsers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed order makes the two readings comparable row by row, so a changed login is
        // noticed as well as an added account.
        const auto before = Sql("select CODIGO, LOGIN from USUARIOS order by CODIGO").Rows;
        PostUserRow(c.inserting, {{"GrdUsuarios_edit_1", "Marina Alves"}, {"GrdUsuarios_edit_2", c.typed}});
        if (c.alert.empty()) {
            EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
            EXPECT_EQ(Sql("select count(*) from USUARIOS where LOGIN='MARINA'").Rows.at(0).at(0),
                      database::Value(std::int64_t{1}));
            continue;
        }
        EXPECT_EQ(browser->Alerts(), Texts{c.alert});
        EXPECT_EQ(Sql("select CODIGO, LOGIN from USUARIOS order by CODIGO").Rows, before);
        // Nothing was posted: the box still holds what was typed (a new account whose login is taken goes,
        // and the users show as stored).
        if (c.alert != "Login já existente, informe outro")
            EXPECT_EQ(browser->ValueOf("GrdUsuarios_edit_2"), text_rules::UpperCaseLogin(c.typed));
        else
            EXPECT_FALSE(browser->Shows("GrdUsuarios_edit_2"));
        Navigator("cancel");
    }
}

// Here the text itself does not fit the field, by a character or by its length. The refused text
// must stay in its box to be corrected, and the corrected row must then be stored.
TEST_F(AdministrationPageTest, AValueTheGridRefusesStaysInItsBox) {
    struct Case {
        std::string name;
        bool inserting;
        std::string typed;
        std::string alert;
    };
    // Ten characters over the 60 that the message names for NOME.
    const std::string seventy(70, 'a');
    const std::vector<Case> cases = {
        {"an en dash, new row", true, "Ana \u2013 Lima",
         "Campo \"Nome\": O texto contém um caractere que não pode ser gravado no banco de dados: "
         "\u00AB\u2013\u00BB"},
        {"seventy characters, stored row", false, seventy,
         "Campo \"Nome\": O texto tem 70 caracteres; o campo NOME aceita no máximo 60."},
    };
    OpenUsers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Sql("select CODIGO, NOME from USUARIOS order by CODIGO").Rows;
        PostUserRow(c.inserting, {{"GrdUsuarios_edit_1", c.typed}, {"GrdUsuarios_edit_2", "marina"}});
        // Asserted before front() is called, because front() on an empty vector is undefined.
        ASSERT_EQ(browser->Alerts().size(), 1u);
        EXPECT_EQ(browser->Alerts().front(), c.alert);
        EXPECT_EQ(browser->ValueOf("GrdUsuarios_edit_1"), c.typed);
        EXPECT_EQ(Sql("select CODIGO, NOME from USUARIOS order by CODIGO").Rows, before);
        // Corrected, the row is stored.
        browser->Click("IWDBNavigator1_post", {{"GrdUsuarios_edit_1", "Ana Lima"}}, "click", "post");
        EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
        EXPECT_EQ(Sql("select count(*) from USUARIOS where NOME='Ana Lima'").Rows.at(0).at(0),
                  database::Value(std::int64_t{1}));
        // The order matters for the stored row: Eva gets her name back first, otherwise the delete
        // by name below would remove account 300. After the case with a new row, the update
        // changes nothing and the delete removes that row.
        Sql("update USUARIOS set NOME='Eva Souza' where CODIGO=300");
        Sql("delete from USUARIOS where NOME='Ana Lima'");
    }
}

// A new row without a name is refused but kept for another try. The second half deletes Eva and
// checks that her row in USUARIOS_GRUPO is still there.
TEST_F(AdministrationPageTest, ANewRowNeedsANameAndDeletingAUserLeavesItsMemberships) {
    OpenUsers();
    const auto before = Sql("select count(*) from USUARIOS").Rows;
    Navigator("insert");
    browser->Click("IWDBNavigator1_post", {{"GrdUsuarios_edit_2", "semnome"}}, "click", "post");
    EXPECT_EQ(browser->Alerts(), Texts{"O campo NOME precisa ter um valor."});
    EXPECT_EQ(Sql("select count(*) from USUARIOS").Rows, before);
    // The row stays, as typed, for the name to be given.
    EXPECT_EQ(browser->ValueOf("GrdUsuarios_edit_2"), "SEMNOME");
    Navigator("cancel");

    Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (300, 2, 6, 1)");
    ClickRow("GrdUsuarios", 2);
    ASSERT_EQ(CurrentField("CODIGO"), "300");
    // The question is an attribute of the button, for the browser to ask before it posts. The
    // delete sent below carries no answer to it.
    EXPECT_TRUE(std::regex_search(
        browser->Html(),
        std::regex("id=\"IWDBNavigator1_delete\"[^>]*data-confirm=\"Confirma a exclusão \\?\"")));
    Navigator("delete");
    EXPECT_TRUE(browser->Alerts().empty());
    EXPECT_TRUE(Sql("select CODIGO from USUARIOS where CODIGO=300").Rows.empty());
    EXPECT_EQ(GroupsOf(300), Codes{2});
}

// The search ignores letter case, finds a text inside the value and covers only the rows of the
// page shown, in the column the grid is sorted by.
TEST_F(AdministrationPageTest, LocalizarSearchesTheSortColumnOnThePageShown) {
    OpenUsers();
    browser->Click("GrdUsuarios_title_1", {}, "click", "title:1");
    EXPECT_EQ(browser->TextOf("LPesq"), "Pesquisar por Nome");
    // By name: Administrador, Beatriz Prado, Carlos Souza, Daniel Lima, Eva Souza | Fabio Rocha, Gustavo
    // Souza.
    EXPECT_EQ(CurrentField("NOME"), "Administrador");
    struct Case {
        std::string text;
        std::string current;  // afterwards
    };
    // The cases build on each other: "rocha" and the empty text expect Eva because "SOUZA" left
    // her current. "SOUZA" matches rows 3 and 5 and ends at 5. "lima" is in row 4, above Eva, so
    // the search does not run only downwards from the current row.
    const std::vector<Case> cases = {
        {"SOUZA", "Eva Souza"},  // two matches on the page: the lower one
        {"rocha", "Eva Souza"},  // only on the other page: nothing moves
        {"", "Eva Souza"},       // an empty text finds nothing
        {"lima", "Daniel Lima"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        browser->Click("IWButton1", {{"EdtPesq", c.text}});
        EXPECT_TRUE(browser->Alerts().empty());
        EXPECT_EQ(CurrentField("NOME"), c.current);
    }
    // The lists follow the user found.
    Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (300, 2, 6, 1)");
    // The current row is Daniel here, so the search has to move to Eva and load her groups,
    // including the one just inserted.
    browser->Click("IWButton1", {{"EdtPesq", "eva"}});
    EXPECT_EQ(ListTexts("LstUsuPermissoes"), Texts{"Auditores"});
}

// Carlos gets permission 8 through group 5, which opens the groups page and not the users page.
// The participant, in group 1, has neither.
TEST_F(AdministrationPageTest, AdministrationPagesAreRefusedOnTheServerWithoutTheirCode) {
    // A staff group that may administer groups only.
    Sql("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 5, 'Grupos')");
    Sql("insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, 5, 8, 1)");
    Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (301, 5, 6, 1)");
    struct Case {
        std::string login;
        std::string password;
        bool groups;  // opens the groups page
    };
    for (const Case& c : std::vector<Case>{{"clinsoft", "e1", false}, {"carlos", "s1", true}}) {
        SCOPED_TRACE(c.login);
        LogIn(c.login, c.password);
        browser->Click(kUsersButton);
        EXPECT_EQ(browser->Title(), kMenuTitle);
        // Asks the session for the page directly, without the menu, so the refusal is shown to
        // come from creating the page and not just from the button.
        InSession([&](webform::Session& session) {
            EXPECT_THROW(session.CreatePage(TFmUsuarios::Class()), webform::AccessDenied);
            if (!c.groups) {
                EXPECT_THROW(session.CreatePage(TFmGrupoPermissoes::Class()), webform::AccessDenied);
            }
        });
        // Comes last because for Carlos it leaves the menu, whose title the check above still
        // expects.
        browser->Click(kGroupsButton);
        EXPECT_EQ(browser->Title(), c.groups ? kGroupsTitle : kMenuTitle);
    }
}

// Goes through a grant and its removal, then an edit during which another grant is stored, then a
// new group that is stored and given a permission.
TEST_F(AdministrationPageTest, GroupsPageGrantsPermissionsAndKeepsTheRightListWhileEditing) {
    // A description beyond 60 characters is granted, shown and revoked whole.
    const std::string longDescription =
        "Emissão de relatórios de auditoria de todas as empresas e de todos os produtos declarados";
    Sql("insert into PERMISSOES (CODIGO, SISTEMA, DESCRICAO) values (40, 6, ?)", {longDescription});
    OpenGroups();
    EXPECT_EQ(browser->TextOf("IWRectangle4"), "Grupos de Usuários");
    // Four groups on one page: the pager shows all the same.
    EXPECT_EQ(browser->TextOf("GrdGrupos_pages"), "1 de 1");
    // Group 1 (companies) grants 10, 11 and 12.
    EXPECT_EQ(ListTexts("LstGrpPermissoes"), (Texts{"Cadastro de produtos", "Declaração de conformidade",
                                                    "Manutenção do próprio cadastro"}));
    // What the group does not hold, in alphabetical order. The long text has to appear uncut, as
    // the transfers below select it by comparing the whole text.
    EXPECT_EQ(ListTexts("LstPermissoes"),
              (Texts{"Administração de grupos e permissões", "Administração de usuários", longDescription}));

    ClickWithSelection("Btndireita", "LstPermissoes", {longDescription});
    EXPECT_EQ(GrantsOf(1), (Codes{10, 11, 12, 40}));
    const Texts granted = ListTexts("LstGrpPermissoes");
    EXPECT_NE(std::find(granted.begin(), granted.end(), longDescription), granted.end());
    ClickWithSelection("BtnEsquerda", "LstGrpPermissoes", {longDescription});
    EXPECT_EQ(GrantsOf(1), (Codes{10, 11, 12}));

    // While the group is edited the right list stays as it was, and the left one is rebuilt against it.
    Sql("insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, 1, 8, 1)");
    Navigator("edit");
    // Four grants are stored by now, but the right list keeps the three it had when the edit
    // began. The left list is built against those three, so permission 8 is still offered there
    // although it is already granted.
    EXPECT_EQ(ListTexts("LstGrpPermissoes").size(), 3u);
    EXPECT_EQ(ListTexts("LstPermissoes").front(), "Administração de grupos e permissões");
    // Ending the edit lets the right list be read again, and the fourth grant appears.
    Navigator("cancel");
    EXPECT_EQ(ListTexts("LstGrpPermissoes").size(), 4u);

    // A new group starts with the description "0"; once stored it takes grants.
    Navigator("insert");
    EXPECT_EQ(browser->ValueOf("GrdGrupos_edit_1"), "0");
    browser->Click("IWDBNavigator1_post",
                   {{"GrdGrupos_edit_1", "Auditoria"}, {"GrdGrupos_edit_2", "aud@tavo.org.br"}}, "click",
                   "post");
    EXPECT_TRUE(browser->Alerts().empty()) << ::testing::PrintToString(browser->Alerts());
    const Codes created =
        Column("select CODIGO from GRUPOS where DESCRICAO='Auditoria' and SISTEMA=6 and EMPRESA=1");
    // The code is taken from the first element below, which exists only if the group was stored.
    ASSERT_EQ(created.size(), 1u);
    const int group = static_cast<int>(*created.begin());
    EXPECT_EQ(NewestEntry(), (std::vector<std::string>{"ADMIN", "GRUPO_INCLUIDO",
                                                       "grupo " + std::to_string(group) + " (Auditoria)", "",
                                                       "DESCRICAO: Auditoria; EMAIL: aud@tavo.org.br"}));
    EXPECT_GT(group, 4);
    // The stored group must be the current row, because the transfer that follows gives its
    // permission to whichever group is current.
    InSession([&](webform::Session&) {
        EXPECT_EQ(CurrentDM().CDSGrupos.FieldByName("CODIGO").AsInteger(), group);
    });
    // "Cadastro de produtos" is permission 11, and it must be the new group's only grant.
    ClickWithSelection("Btndireita", "LstPermissoes", {"Cadastro de produtos"});
    EXPECT_EQ(GrantsOf(group), Codes{11});
}

}  // namespace
