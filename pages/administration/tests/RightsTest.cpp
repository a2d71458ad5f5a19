/*
 * Checks the pages for users, groups and the audit trail with two browsers on two site
 * applications that share one database. The fixture writes groups, grants and accounts straight
 * into the tables; a test then joins accounts to groups, lets the administrator make a change
 * through the pages, and looks at the colleague's next answer, the tables or AUDITORIA. Two
 * parameterised suites carry the rules: a change of rights reaches a session already open on the
 * other host, and no change may leave an administration right without a holder. Memberships must
 * be in place before the login that relies on them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "app/SiteApplication.h"
#include "pages/administration/tests/StaffBrowser.h"
#include "tests/support/SiteTestFixture.h"

namespace {

using Texts = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;

const char* const kMenuTitle = "Certificação TAVO-KEM - Menu Principal";
const char* const kUsersTitle = "Usuários do Sistema";
const char* const kGroupsTitle = "Grupos e Permissões do Sistema";
// Button ids without the FramMenu1_ prefix, which StaffBrowser::Press puts in front.
const char* const kUsersButton = "IWImageFile14";
const char* const kGroupsButton = "IWImageFile15";
const char* const kProductsButton = "IWImageFile5";
// These texts serve twice: as the option to pick in a transfer list and as the right named in the
// refusal message, so both must match the page letter for letter.
const char* const kUsersRight = "Administração de usuários";
const char* const kGroupsRight = "Administração de grupos e permissões";

/// The site on two hosts (two site applications) over one database: the administrator on the first, a
/// colleague on the second. On the tests' Firebird server when one is configured, as in production.
class RightsTest : public SiteTestFixture {
  public:
    using SiteTestFixture::Select;
    using SiteTestFixture::Sql;

    // Accounts 305 and 306 start without a group, so they hold no right until a test calls Join.
    // Group 12 grants 8 (groups page) and 11 (products); group 13 grants 8 and 9 (users page).
    // Neither has a member yet, which matters to the last-holder cases: a grant that reaches no
    // account does not count.
    RightsTest() {
        SetSetting("SenhaInicialUsuarios", "inicial1");
        AddAccount({.code = 305, .login = "CARLA", .password = "c1", .name = "Carla Dias", .tipo = "U"});
        AddAccount({.code = 306, .login = "JOSE", .password = "j1", .name = "José Lima", .tipo = "U"});
        // Revisores grants the groups page and the products; Diretoria both administration rights.
        Sql("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 12, 'Revisores')");
        Sql("insert into GRUPOS (SISTEMA, EMPRESA, CODIGO, DESCRICAO) values (6, 1, 13, 'Diretoria')");
        for (const auto& [group, right] :
             std::vector<std::pair<int, int>>{{12, 8}, {12, 11}, {13, 8}, {13, 9}})
            Grant(group, right);
    }

    // Writes the row directly, without the pages, so the set-up does not pass through the rules
    // under test. The same holds for Join.
    void Grant(int group, int right) {
        Sql("insert into GRUPOS_PERMISSAO (SISTEMA, GRUPO, PERMISSAO, EMPRESA) values (6, ?, ?, 1)",
            {std::int64_t{group}, std::int64_t{right}});
    }
    void Join(int account, int group) {
        Sql("insert into USUARIOS_GRUPO (USUARIO, GRUPO, SISTEMA, EMPRESA) values (?, ?, 6, 1)",
            {std::int64_t{account}, std::int64_t{group}});
    }

    Rows GroupsOf(int account) {
        return Select("select GRUPO from USUARIOS_GRUPO where USUARIO=? order by GRUPO",
                      {std::int64_t{account}});
    }
    Rows GrantsOf(int group) {
        return Select("select PERMISSAO from GRUPOS_PERMISSAO where GRUPO=? order by PERMISSAO",
                      {std::int64_t{group}});
    }
    /// Who, from where, what kind, what: every entry of the audit trail, oldest first.
    Rows Audit() {
        // Callers index these columns by position: 0 and 1 are who and where, 2 to 5 are kind,
        // object, before and after. The last row is the one with the highest CODIGO, so back() is
        // the newest entry.
        return Select("select LOGIN, ENDERECO, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA order by CODIGO");
    }

  protected:
    // A second host: a site application of its own, with its own sessions, on the same database.
    std::unique_ptr<webform::Application> otherHost = CreateSiteApplication();
    StaffBrowser admin{*application};
    // Built from *otherHost, so it must stay declared after it: members are initialised in the
    // order of declaration and destroyed in the reverse.
    StaffBrowser colleague{*otherHost};
};

// --- revocation ----------------------------------------------------------------------------------

struct RevocationCase {
    // Becomes the suffix of the test's name, where googletest accepts letters, digits and
    // underscores, and must be unique in the suite.
    std::string name;
    // Groups that account 305 joins before she logs in.
    std::vector<int> carlasGroups;
    /// The page the colleague has open (a frame button), or empty for the main menu.
    std::string openPage;
    std::string openTitle;
    /// What the administrator does, on the other host.
    std::function<void(StaffBrowser& admin)> change;
    /// The colleague's next click, and the page it leaves her on (empty: the session ended).
    std::string nextClick;
    std::string titleAfter;
    Texts alertsAfter;
    // Menu buttons without the FramMenu1_ prefix, which the test adds. nextClick, in contrast,
    // goes to the browser as it stands and needs the full id.
    Texts buttonsShown;
    Texts buttonsHidden;
    /// The entry the change left: kind, object, before, after.
    std::vector<std::string> entry;
};

class RevocationTest : public RightsTest, public ::testing::WithParamInterface<RevocationCase> {};

// The colleague's session exists, with its page open, before the administrator changes anything.
// Her single click afterwards must already follow the new rights, although the change was made
// through the other application and nothing but the database connects the two.
TEST_P(RevocationTest, TheColleaguesNextRequestSeesTheChange) {
    const RevocationCase& c = GetParam();
    // Account 1 is ADMIN, who already belongs to Secretaria. Diretoria gives him rights 8 and 9 a
    // second time, so that a case can take right 9 from Secretaria without being refused for
    // leaving the right with nobody.
    Join(1, 13);
    for (const int group : c.carlasGroups) Join(305, group);
    colleague.LogIn("carla", "c1");
    if (!c.openPage.empty()) {
        colleague.Press(c.openPage);
        ASSERT_EQ(colleague.browser.Title(), c.openTitle);
    }
    // Counted before ADMIN logs in, so the single new entry expected below also means that his
    // login and his walk through the pages add none.
    const std::size_t entriesBefore = Audit().size();

    admin.LogIn("admin", "admin123");
    c.change(admin);
    EXPECT_EQ(Audit().size(), entriesBefore + 1) << ::testing::PrintToString(admin.browser.Alerts());
    // The EXPECT above does not stop the test, so this keeps back() off an empty trail and avoids
    // comparing an older entry.
    if (Audit().size() > entriesBefore) {
        const Rows audit = Audit();
        const std::vector<std::string>& entry = audit.back();
        EXPECT_EQ((std::vector<std::string>{entry[0], entry[1]}),
                  (std::vector<std::string>{"ADMIN", "127.0.0.1"}));
        // The offset 2 skips login and address: part 0 is the kind in column 2, part 3 the after
        // value in column 5. Each expected text need only occur in its column. An empty one is
        // found at position 0 and so checks nothing.
        for (std::size_t part = 0; part < c.entry.size(); ++part)
            EXPECT_NE(entry[2 + part].find(c.entry[part]), std::string::npos)
                << "entry part " << part << ": " << entry[2 + part];
    }

    // Kept from before the click, because that click may end the session and the id is needed to
    // look it up afterwards.
    const std::string sessionId = colleague.browser.SessionId();
    colleague.browser.Click(c.nextClick);
    if (c.titleAfter.empty()) {
        // Back to the login page: the site's address gives a new session there.
        EXPECT_EQ(colleague.browser.Redirect(), "/site/");
        // The redirect alone would not show that the session ended: it must also be gone from the
        // second application's own list.
        EXPECT_EQ(otherHost->Sessions().Find(sessionId), nullptr);
        colleague.browser.Open();
        EXPECT_EQ(colleague.browser.Title(), "Login de Acesso ao Sistema");
        return;
    }
    EXPECT_EQ(colleague.browser.Title(), c.titleAfter);
    EXPECT_EQ(colleague.browser.Alerts(), c.alertsAfter);
    for (const std::string& button : c.buttonsShown)
        EXPECT_TRUE(colleague.browser.Shows("FramMenu1_" + button)) << button;
    for (const std::string& button : c.buttonsHidden) {
        EXPECT_FALSE(colleague.browser.Shows("FramMenu1_" + button)) << button;
        // A click on what the page showed before does not reach the page either.
        const std::string title = colleague.browser.Title();
        colleague.Press(button);
        EXPECT_EQ(colleague.browser.Title(), title) << button;
    }
}

// Every case gets a fixture of its own. The last argument names the tests after the cases, as in
// Changes/RevocationTest.TheColleaguesNextRequestSeesTheChange/MembershipTaken.
INSTANTIATE_TEST_SUITE_P(
    Changes, RevocationTest,
    ::testing::Values(
        RevocationCase{"MembershipTaken",
                       {4},
                       kUsersButton,
                       kUsersTitle,
                       [](StaffBrowser& admin) {
                           // Group 4 is the only one Carla has, so she loses all her rights. The
                           // page she has open is among them: her click lands on the main menu
                           // with the alert that names that page.
                           admin.Press(kUsersButton);
                           admin.SelectRow("GrdUsuarios", 2, "CARLA");
                           admin.Move("BtnEsquerda", "LstUsuPermissoes", {"Secretaria"});
                       },
                       "IWButton1",
                       kMenuTitle,
                       {"O seu acesso à página \"Usuários do Sistema\" foi retirado."},
                       {},
                       {kUsersButton, kGroupsButton},
                       {"GRUPO_DA_CONTA_RETIRADO", "usuário 305 (CARLA)", "grupo 4 (Secretaria)", ""}},
        RevocationCase{
            "GrantOfHerGroupTakenWhileAnotherPageIsOpen",
            {4},
            kGroupsButton,
            kGroupsTitle,
            [](StaffBrowser& admin) {
                // Here the group loses right 9 while Carla stays a member. Her open page needs
                // right 8, which group 4 still grants, so she remains on it without an alert and
                // only the users button disappears.
                admin.Press(kGroupsButton);
                admin.SelectRow("GrdGrupos", 1, "Secretaria");
                admin.Move("BtnEsquerda", "LstGrpPermissoes", {kUsersRight});
            },
            "IWButton1",
            kGroupsTitle,
            {},
            {kGroupsButton, kProductsButton},
            {kUsersButton},
            {"PERMISSAO_RETIRADA", "grupo 4 (Secretaria)", "permissão 9 (Administração de usuários)", ""}},
        RevocationCase{
            "HerGroupDeleted",
            {12},
            kGroupsButton,
            kGroupsTitle,
            [](StaffBrowser& admin) {
                // Carla is the only member of group 12, hence the singular in the message. The
                // audit entry must hold in its before part all that went with the group: name,
                // grants and members.
                admin.Press(kGroupsButton);
                admin.SelectRow("GrdGrupos", 1, "Revisores");
                admin.Navigator("delete");
                EXPECT_EQ(admin.browser.Alerts(),
                          Texts{"O grupo \"Revisores\" foi excluído com as suas permissões; 1 usuário "
                                "deixou de participar dele."});
            },
            "IWButton1",
            kMenuTitle,
            {"O seu acesso à página \"Grupos e Permissões do Sistema\" foi retirado."},
            {},
            {kGroupsButton, kProductsButton},
            {"GRUPO_EXCLUIDO", "grupo 12 (Revisores)",
             "DESCRICAO: Revisores; permissões: 8 (Administração de grupos e permissões), 11 (Cadastro "
             "de produtos); usuários: 305 (CARLA)",
             ""}},
        RevocationCase{"HerAccountDeleted",
                       {4},
                       kUsersButton,
                       kUsersTitle,
                       [](StaffBrowser& admin) {
                           // With the account gone there is no menu to return to. The empty title
                           // below sends the test into the branch that expects the redirect and
                           // the ended session.
                           admin.Press(kUsersButton);
                           admin.SelectRow("GrdUsuarios", 2, "CARLA");
                           admin.Navigator("delete");
                       },
                       "IWButton1",
                       "",
                       {},
                       {},
                       {},
                       {"CONTA_EXCLUIDA", "usuário 305 (CARLA)", "NOME: Carla Dias; LOGIN: CARLA", ""}},
        RevocationCase{
            "ARightGivenShowsItsButtonOnThePageShown",
            {12},
            "",
            "",
            [](StaffBrowser& admin) {
                // The opposite direction: a right is added. Carla sits on the main menu, with
                // group 12 giving her no right 9, and her next click opens a page that needs no
                // such right. The users button must be there already, without a new login.
                admin.Press(kGroupsButton);
                admin.SelectRow("GrdGrupos", 1, "Revisores");
                admin.Move("Btndireita", "LstPermissoes", {kUsersRight});
            },
            "FramMenu1_IWImageFile10",
            "Sobre o Site da Certificação TAVO-KEM",
            {},
            {kUsersButton, kGroupsButton},
            {},
            {"PERMISSAO_CONCEDIDA", "grupo 12 (Revisores)", "", "permissão 9 (Administração de usuários)"}}),
    [](const ::testing::TestParamInfo<RevocationCase>& info) { return info.param.name; });

TEST_F(RightsTest, ADeletedGroupTakesItsGrantsAndMembershipsAlong) {
    Join(305, 12);
    Join(306, 12);
    admin.LogIn("admin", "admin123");
    admin.Press(kGroupsButton);
    admin.SelectRow("GrdGrupos", 1, "Revisores");
    admin.Navigator("edit");
    // The edit before it opens the row for input; this posts the new name in the cell of column 1.
    admin.Navigator("post", {{"GrdGrupos_edit_1", "Revisão"}});
    // The object carries the name after the change, while the old and new names stand in the
    // before and after parts.
    EXPECT_EQ(Audit().back(),
              (std::vector<std::string>{"ADMIN", "127.0.0.1", "GRUPO_ALTERADO", "grupo 12 (Revisão)",
                                        "DESCRICAO: Revisores", "DESCRICAO: Revisão"}));
    // No new SelectRow: the renamed row is still the current one. The message must therefore show
    // the new name, and the plural for the two members, 305 and 306.
    admin.Navigator("delete");
    EXPECT_EQ(admin.browser.Alerts(),
              Texts{"O grupo \"Revisão\" foi excluído com as suas permissões; 2 usuários "
                    "deixaram de participar dele."});
    EXPECT_EQ(Select("select count(*) from GRUPOS where CODIGO=12"), (Rows{{"0"}}));
    EXPECT_EQ(GrantsOf(12), Rows{});
    EXPECT_EQ(Select("select count(*) from USUARIOS_GRUPO where GRUPO=12"), (Rows{{"0"}}));
    // The users page lists no blank group for them.
    admin.Press(kUsersButton);
    admin.SelectRow("GrdUsuarios", 2, "CARLA");
    // Account 305 was in group 12 alone, so nothing may be left in the list, not even an option
    // without a text.
    EXPECT_EQ(admin.Options("LstUsuPermissoes"), Texts{});
}

// --- the audit trail's page ----------------------------------------------------------------------

TEST_F(RightsTest, TheAuditPageListsTheNewestEntriesAPageAtATimeOfAnAccountOrAKind) {
    // 23 entries: 21 of ADMIN's and, among them, 2 of Carla's; the newest last.
    for (int entry = 1; entry <= 23; ++entry) {
        // Carla's entries become objects 405 and 422, one old and one near the top, so that a
        // filter on her has to look beyond the first page of 20.
        const bool carlas = entry == 5 || entry == 22;
        // CODIGO comes from the generator and rises with each insert. MOMENTO may be equal in
        // neighbouring rows, so it could not tell their order.
        Sql("insert into AUDITORIA (CODIGO, SISTEMA, EMPRESA, MOMENTO, USUARIO, LOGIN, ENDERECO, TIPO, "
            "OBJETO, "
            "ANTES, DEPOIS) values (gen_id(GEN_AUDITORIA, 1), 6, 1, localtimestamp, ?, ?, '10.0.0.7', ?, ?, "
            "null, 'grupo 4 (Secretaria)')",
            {std::int64_t{carlas ? 305 : 1}, std::string(carlas ? "CARLA" : "ADMIN"),
             std::string(carlas ? "CONTA_ALTERADA" : "GRUPO_DA_CONTA_INCLUIDO"),
             "usuário " + std::to_string(400 + entry)});
    }
    // Another company's entry is never listed.
    Sql("insert into AUDITORIA (CODIGO, SISTEMA, EMPRESA, MOMENTO, USUARIO, LOGIN, TIPO, OBJETO) values "
        "(gen_id(GEN_AUDITORIA, 1), 6, 2, localtimestamp, 1, 'ADMIN', 'CONTA_EXCLUIDA', 'usuário 999')");
    // Collects the object column until a row is absent. The bound of 25 lies above the page size
    // of 20, so a page with too many rows is noticed rather than cut to the expected length.
    const auto objects = [this] {
        Texts shown;
        for (int row = 1; admin.browser.Shows("GrdAuditoria_row_" + std::to_string(row)) && row <= 25; ++row)
            shown.push_back(admin.browser.TextOf("GrdAuditoria_cell_" + std::to_string(row) + "_4"));
        return shown;
    };
    // The pattern excludes the closing bracket, so it looks for the attribute inside the button's
    // own tag, after its id, and not in a later element.
    const auto disabled = [this](const std::string& button) {
        return std::regex_search(admin.browser.Html(), std::regex("id=\"" + button + "\"[^>]*disabled"));
    };

    admin.LogIn("admin", "admin123");
    admin.Press("IWImageFile16");
    ASSERT_EQ(admin.browser.Title(), "Trilha de Auditoria");
    Texts newest = objects();
    // Has to stop the test when the count is wrong, as front() and back() need a row.
    ASSERT_EQ(newest.size(), 20u);
    // The newest of the 23 is 400 + 23 and the twentieth from the top is 400 + 4. The other
    // company's entry was inserted last, so it would stand here if it were listed.
    EXPECT_EQ(newest.front(), "usuário 423");
    EXPECT_EQ(newest.back(), "usuário 404");
    EXPECT_EQ(admin.browser.TextOf("GrdAuditoria_cell_1_1"), "ADMIN");
    // The page shows a text in place of the stored kind: GRUPO_DA_CONTA_INCLUIDO here,
    // CONTA_ALTERADA in row 2, which is Carla's entry 22.
    EXPECT_EQ(admin.browser.TextOf("GrdAuditoria_cell_1_3"), "Grupo dado ao usuário");
    EXPECT_EQ(admin.browser.TextOf("GrdAuditoria_cell_2_1"), "CARLA");
    EXPECT_EQ(admin.browser.TextOf("GrdAuditoria_cell_2_3"), "Usuário alterado");
    EXPECT_EQ(admin.browser.TextOf("GrdAuditoria_cell_2_2"), "10.0.0.7");
    EXPECT_EQ(admin.browser.TextOf("GrdAuditoria_cell_2_6"), "grupo 4 (Secretaria)");
    EXPECT_TRUE(disabled("BtnRecentes"));
    EXPECT_FALSE(disabled("BtnAnteriores"));

    // 23 entries less the 20 of the first page leave three, which makes this the last page and
    // disables the button for older ones.
    admin.browser.Click("BtnAnteriores");
    EXPECT_EQ(objects(), (Texts{"usuário 403", "usuário 402", "usuário 401"}));
    EXPECT_EQ(admin.browser.TextOf("LblPagina"), "Página 2");
    EXPECT_TRUE(disabled("BtnAnteriores"));
    admin.browser.Click("BtnRecentes");
    EXPECT_EQ(objects(), newest);

    struct Filter {
        std::string login;
        std::string kind;
        std::size_t count;
        Texts first;  // the newest of those shown
    };
    // Letter case and outer blanks of the login do not matter, and the two filters must both hold:
    // ADMIN has no entry of the altered kind, so the third case is empty. The fourth matches 21
    // entries but shows a page of 20, and its second row is 421 because 422 is Carla's.
    for (const Filter& filter :
         std::vector<Filter>{{"carla", "", 2, {"usuário 422", "usuário 405"}},
                             {"", "Usuário alterado", 2, {"usuário 422", "usuário 405"}},
                             {"admin", "Usuário alterado", 0, {}},
                             {" ADMIN ", "Grupo dado ao usuário", 20, {"usuário 423", "usuário 421"}}}) {
        SCOPED_TRACE(filter.login + "/" + filter.kind);
        // Both boxes are posted each time, an unused one as an empty text, so a filter from the
        // round before does not linger.
        admin.browser.Click("BtnFiltrar", {{"EdtUsuario", filter.login}, {"CmbTipo", filter.kind}});
        EXPECT_TRUE(admin.browser.Alerts().empty()) << ::testing::PrintToString(admin.browser.Alerts());
        const Texts shown = objects();
        EXPECT_EQ(shown.size(), filter.count);
        // The smaller of the two sizes keeps the range inside the shown rows; a list that is too
        // short then fails the comparison instead of being read past its end.
        EXPECT_EQ(Texts(shown.begin(), shown.begin() + std::min(shown.size(), filter.first.size())),
                  filter.first);
        EXPECT_EQ(admin.browser.Shows("LblVazio"), filter.count == 0);
    }

    // Behind the users permission, whatever the request.
    Join(305, 12);
    // Group 12 gives her the groups page but not right 9, so administering groups does not open
    // the trail. Neither the missing button nor a click sent for it may lead there.
    colleague.LogIn("carla", "c1");
    EXPECT_FALSE(colleague.browser.Shows("FramMenu1_IWImageFile16"));
    colleague.Press("IWImageFile16");
    EXPECT_EQ(colleague.browser.Title(), kMenuTitle);
}

// --- the last holder of an administration right ----------------------------------------------------

struct LastHolderCase {
    std::string name;
    /// Set-up beyond ADMIN, the only account in Secretaria (which grants 8, 9 and 11).
    std::function<void(RightsTest& test)> arrange;
    // Runs in ADMIN's browser after his login, and must end on the answer whose alerts the test
    // compares.
    std::function<void(StaffBrowser& admin)> change;
    /// The message; empty: the change is made.
    std::string alert;
};

class LastHolderTest : public RightsTest, public ::testing::WithParamInterface<LastHolderCase> {};

/// What a refused change must leave as it was.
Rows Stored(RightsTest& test) {
    // One snapshot of four tables; the letter in front keeps their rows apart, so account 305
    // gives U, 305, CARLA. The full ordering makes two snapshots comparable with a plain equality.
    return test.Select(
        "select 'U', CODIGO, LOGIN from USUARIOS union all select 'G', CODIGO, DESCRICAO from GRUPOS union "
        "all "
        "select 'M', USUARIO, GRUPO from USUARIOS_GRUPO union all select 'P', GRUPO, PERMISSAO from "
        "GRUPOS_PERMISSAO order by 1, 2, 3");
}

std::string LastHolderMessage(const char* right) {
    return std::string("Alteração não realizada: nenhum usuário ficaria com a permissão \"") + right + "\".";
}

TEST_P(LastHolderTest, TheLastAccountWithAnAdministrationRightKeepsIt) {
    const LastHolderCase& c = GetParam();
    // A case without set-up passes nullptr, which gives an empty std::function, and calling that
    // would throw. The set-up runs before the login and the snapshot, so its rows belong to the
    // state that must be kept.
    if (c.arrange) c.arrange(*this);
    admin.LogIn("admin", "admin123");
    const Rows before = Stored(*this);
    const std::size_t entries = Select("select CODIGO from AUDITORIA").size();
    c.change(admin);
    // A permitted change has to give no alert, alter the snapshot and leave exactly one audit
    // entry.
    if (c.alert.empty()) {
        EXPECT_TRUE(admin.browser.Alerts().empty()) << ::testing::PrintToString(admin.browser.Alerts());
        EXPECT_NE(Stored(*this), before);
        EXPECT_EQ(Select("select CODIGO from AUDITORIA").size(), entries + 1);
        return;
    }
    EXPECT_EQ(admin.browser.Alerts(), Texts{c.alert});
    EXPECT_EQ(Stored(*this), before);
    // A refused change leaves no entry either, so the trail does not report something that never
    // took effect.
    EXPECT_EQ(Select("select CODIGO from AUDITORIA").size(), entries);
}

// Logins stand in column 2 of the users grid. OnGroups looks in column 1, where the groups have
// their names.
void OnUsers(StaffBrowser& admin, const std::string& login) {
    admin.Press(kUsersButton);
    admin.SelectRow("GrdUsuarios", 2, login);
}

void OnGroups(StaffBrowser& admin, const std::string& group) {
    admin.Press(kGroupsButton);
    admin.SelectRow("GrdGrupos", 1, group);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LastHolderTest,
    ::testing::Values(LastHolderCase{"OwnMembershipTaken", nullptr,
                                     [](StaffBrowser& admin) {
                                         // ADMIN is the only member of Secretaria, so this would
                                         // cost both rights. The message names one of them, the
                                         // users right, as it does when the group itself is
                                         // deleted.
                                         OnUsers(admin, "ADMIN");
                                         admin.Move("BtnEsquerda", "LstUsuPermissoes", {"Secretaria"});
                                     },
                                     LastHolderMessage(kUsersRight)},
                      LastHolderCase{"AllMembershipsTakenLeavesThemAll",
                                     [](RightsTest& test) { test.Join(1, 2); },
                                     [](StaffBrowser& admin) {
                                         // The button for all takes no selection, hence the empty
                                         // list. ADMIN is also in group 2 here, and the refusal
                                         // must cover the whole move: that membership stays too,
                                         // not just the one that carries the rights.
                                         OnUsers(admin, "ADMIN");
                                         admin.Move("BtnTodosEsquerda", "LstUsuPermissoes", {});
                                     },
                                     LastHolderMessage(kUsersRight)},
                      LastHolderCase{"UsersRightTakenFromTheGroup", nullptr,
                                     [](StaffBrowser& admin) {
                                         OnGroups(admin, "Secretaria");
                                         admin.Move("BtnEsquerda", "LstGrpPermissoes", {kUsersRight});
                                     },
                                     LastHolderMessage(kUsersRight)},
                      LastHolderCase{"GroupsRightTakenFromTheGroup", nullptr,
                                     [](StaffBrowser& admin) {
                                         // Groups 12 and 13 also grant right 8, but they have no
                                         // members here, so Secretaria is still the only source
                                         // that reaches an account.
                                         OnGroups(admin, "Secretaria");
                                         admin.Move("BtnEsquerda", "LstGrpPermissoes", {kGroupsRight});
                                     },
                                     LastHolderMessage(kGroupsRight)},
                      LastHolderCase{"TheGroupDeleted", nullptr,
                                     [](StaffBrowser& admin) {
                                         OnGroups(admin, "Secretaria");
                                         admin.Navigator("delete");
                                     },
                                     LastHolderMessage(kUsersRight)},
                      LastHolderCase{"TheLastHolderOfTheGroupsRightDeleted",
                                     [](RightsTest& test) {
                                         // Without this grant ADMIN keeps right 9, enough to open
                                         // the users page and delete an account, but not right 8.
                                         // Joining group 12 then makes 306 the only holder of
                                         // right 8, so the refusal concerns somebody other than
                                         // the one who is logged in.
                                         test.Sql(
                                             "delete from GRUPOS_PERMISSAO where GRUPO=4 and PERMISSAO=8");
                                         test.Join(306, 12);
                                     },
                                     [](StaffBrowser& admin) {
                                         OnUsers(admin, "JOSE");
                                         admin.Navigator("delete");
                                     },
                                     LastHolderMessage(kGroupsRight)},
                      LastHolderCase{"OwnAccountDeleted", [](RightsTest& test) { test.Join(305, 13); },
                                     [](StaffBrowser& admin) {
                                         // Carla holds both rights through group 13, so the
                                         // last-holder rule would let this pass. What refuses it
                                         // is the separate rule about one's own account, with its
                                         // own message.
                                         OnUsers(admin, "ADMIN");
                                         admin.Navigator("delete");
                                     },
                                     "Um usuário não pode excluir a própria conta."},
                      LastHolderCase{"OwnMembershipTakenWhileAnotherHoldsTheRights",
                                     [](RightsTest& test) { test.Join(305, 13); },
                                     [](StaffBrowser& admin) {
                                         // The same step as in the first case, now permitted
                                         // because Carla keeps both rights in use. The empty alert
                                         // selects the branch for a change that is made.
                                         OnUsers(admin, "ADMIN");
                                         admin.Move("BtnEsquerda", "LstUsuPermissoes", {"Secretaria"});
                                     },
                                     ""}),
    [](const ::testing::TestParamInfo<LastHolderCase>& info) { return info.param.name; });

}  // namespace
