/*
 * Checks the staff's paged product list: moving through it, searching by name, locating by key,
 * deleting, and rows that vanish while it is open. ListFixture stores the names of kOrdered
 * shuffled and opens the list with pages of ten, so record n is expected to show kOrdered[n - 1].
 * The vector's order is thus itself the expected result, and adding or moving a name shifts the
 * numbers written in the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/TDM.h"
#include "database/DatabaseError.h"
#include "session/TUserSession.h"
#include "tests/support/SessionTestFixture.h"

namespace {

using ProductListTest = SessionTestFixture;

// The staff's list in the database's order of names: letter case and accents aside, no name first.
const std::vector<std::string> kOrdered = {
    "",        "abacate", "Ábaco",   "Banana",  "bússola", "Caju",    "cereja",  "Damasco", "Élan",
    "figo",    "Goiaba",  "hortelã", "Índigo",  "jaca",    "Kiwi",    "Lima",    "manga",   "Nêspera",
    "Oliva",   "pêra",    "Quiabo",  "romã",    "Sálvia",  "tâmara",  "Uva"};

class ListFixture : public ProductListTest {
  protected:
    // The base set-up has to run first, because Execute and DM() work on what it prepares. The
    // list is opened last, after the rows exist, as it counts them when it opens.
    void SetUp() override {
        ProductListTest::SetUp();
        Execute("insert into CERT_EMPRESAS (CODIGO, RAZAO_SOCIAL, LOGIN, SENHA) values (70, 'Pomar', 'POMAR', 'x')");
        // Stored out of order, with codes that follow no order of the names.
        for (std::size_t i = 0; i < kOrdered.size(); ++i) {
            // 7 and 25 have no common factor, so the 25 steps visit each index once: 0, 7, 14, 21,
            // 3 and so on.
            const std::size_t index = (i * 7) % kOrdered.size();
            // The empty entry is stored as SQL null, the product without a name that the list puts
            // first.
            const std::string name = kOrdered[index].empty() ? "null" : "'" + kOrdered[index] + "'";
            Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (" + std::to_string(900 + index * 3) +
                    ", 70, " + name + ")");
        }
        // Without a company: never listed.
        Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (999, 71, 'Amora')");
        auto& list = DM().SDSListaEmpProdutos;
        list.SetPageSize(10);
        list.Open();
    }
    database::PagedDataSet& List() { return DM().SDSListaEmpProdutos; }
    std::string Name() { return List().FieldByName("NOME").AsString(); }
    // Reads the held page by record number, leaving the current row alone. It stops at the page
    // size or at the end of the list, so a page that starts at 21 of 25 gives five names.
    std::vector<std::string> Page() {
        std::vector<std::string> names;
        const database::Field& name = List().FieldByName("NOME");
        for (int n = List().PageStart(); n > 0 && n < List().PageStart() + List().PageSize() && n <= List().RecordCount(); ++n)
            names.push_back(List().RecordValue(n, name).AsString());
        return names;
    }
};

TEST_F(ListFixture, HoldsOnePageAndMovesThroughTheWholeListInTheDatabaseOrder) {
    EXPECT_EQ(List().RecordCount(), 25);
    std::vector<std::string> seen;
    for (List().First(); !List().Eof(); List().Next()) seen.push_back(Name());
    EXPECT_EQ(seen, kOrdered);
    // Running off the end sets Eof but leaves the last row current.
    EXPECT_EQ(List().RecNo(), 25);
    // Only the page of the current row is held.
    const database::Field& name = List().FieldByName("NOME");
    EXPECT_THROW(List().RecordValue(1, name), database::DatabaseError);
    EXPECT_EQ(Page(), std::vector<std::string>(kOrdered.begin() + 20, kOrdered.end()));

    // Pages start at 1, 11 and 21. A number outside the list is brought to its nearest end: 99
    // becomes 25, on the page that starts at 21, and -3 becomes 1.
    const struct {
        int recordNumber;
        int pageStart;
    } moves[] = {{11, 11}, {10, 1}, {25, 21}, {1, 1}, {99, 21}, {-3, 1}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.recordNumber);
        List().SetRecNo(move.recordNumber);
        const int expected = std::clamp(move.recordNumber, 1, 25);
        EXPECT_EQ(List().RecNo(), expected);
        EXPECT_EQ(List().PageStart(), move.pageStart);
        EXPECT_EQ(Name(), kOrdered[static_cast<std::size_t>(expected - 1)]);
    }
    List().SetRecNo(9);
    // From 9, five rows on is 14, which is kOrdered[13]. Going back 20 from there stops at row 1,
    // so the result is the 13 rows really moved.
    EXPECT_EQ(List().MoveBy(5), 5);
    EXPECT_EQ(Name(), kOrdered[13]);
    EXPECT_EQ(List().MoveBy(-20), -13);
    EXPECT_TRUE(List().Bof());
    List().Last();
    EXPECT_TRUE(List().Eof());
    EXPECT_EQ(Name(), "Uva");
}

// The search goes to the first name not before the text: "mb" comes after manga, so it finds
// Nêspera. Past the last name it stays on the last row.
TEST_F(ListFixture, SearchFindsTheNearestRowOnItsPage) {
    const struct {
        std::string text;
        std::string found;
    } cases[] = {
        {"", "abacate"},     // before every name, after the one without
        {"abaco", "Ábaco"},  // accents aside
        {"BAN", "Banana"},   {"d", "Damasco"}, {"hortela", "hortelã"}, {"mb", "Nêspera"},
        {"zz", "Uva"},  // after every name: the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        List().First();
        List().FindNearest(c.text);
        EXPECT_EQ(Name(), c.found);
        const auto at = std::find(kOrdered.begin(), kOrdered.end(), c.found) - kOrdered.begin();
        EXPECT_EQ(List().RecNo(), at + 1);
    }
    // A text no name can be compared with leaves the list where it was, told.
    List().SetRecNo(12);
    DM().Pesquisa("\xF0\x9F\x8D\x8E", "NOME", List());
    EXPECT_EQ(List().RecNo(), 12);
}

TEST_F(ListFixture, LocatesAProductByItsKeyAndDeletesTheCurrentOne) {
    // Names equal but for their case and accents keep one order between pages and the look-up.
    Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (1001, 70, 'LIMA')");
    Execute("insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME) values (1002, 70, 'lima')");
    List().Close();
    List().Open();
    std::vector<std::int64_t> codes;
    for (List().First(); !List().Eof(); List().Next()) codes.push_back(List().FieldByName("CODIGO").AsInteger());
    ASSERT_EQ(codes.size(), 27u);
    // Positions are counted from 0: both ends of the list, the two sides of the first page
    // boundary (9 and 10), and the three spellings of Lima at 15 to 17, where only a fixed order
    // among equal names gives the right number.
    for (const std::size_t at : {0u, 9u, 10u, 15u, 16u, 17u, 26u}) {
        SCOPED_TRACE(at);
        List().First();
        ASSERT_TRUE(List().Locate("CODIGO", std::to_string(codes[at])));
        EXPECT_EQ(List().RecNo(), static_cast<int>(at) + 1);
        EXPECT_EQ(List().FieldByName("CODIGO").AsInteger(), codes[at]);
    }
    EXPECT_FALSE(List().Locate("CODIGO", "999"));  // no company
    EXPECT_FALSE(List().Locate("CODIGO", "12345"));

    // The staff delete the 12th: the product goes, the next one takes its place.
    List().SetRecNo(12);
    const std::int64_t deleted = List().FieldByName("CODIGO").AsInteger();
    List().Delete();
    EXPECT_TRUE(Alerts().empty()) << ::testing::PrintToString(Alerts());
    EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where CODIGO=" + std::to_string(deleted)), 0);
    EXPECT_EQ(List().RecordCount(), 26);
    EXPECT_EQ(List().RecNo(), 12);
    // The 12th row was codes[11]. Once it is gone, codes[12] moves up into its place and the
    // cursor keeps its number.
    EXPECT_EQ(List().FieldByName("CODIGO").AsInteger(), codes[12]);
}

TEST_F(ListFixture, RowsGoneSinceTheCountShortenTheListAtTheLastPage) {
    // Another session deletes the last six after this one counted 25.
    Execute("delete from CERT_PRODUTOS where NOME in ('Quiabo', 'romã', 'Sálvia', 'tâmara', 'Uva', 'Oliva')");
    // The count is the one taken at opening; it is corrected only when the last page is read and
    // comes up short.
    EXPECT_EQ(List().RecordCount(), 25);
    List().Last();
    // 25 less 6 leaves 19, so the last page now starts at 11 and holds nine names, Goiaba to pêra.
    EXPECT_EQ(List().RecordCount(), 19);
    EXPECT_EQ(List().RecNo(), 19);
    EXPECT_EQ(Name(), "pêra");
    EXPECT_EQ(Page(), (std::vector<std::string>{"Goiaba", "hortelã", "Índigo", "jaca", "Kiwi", "Lima", "manga",
                                                "Nêspera", "pêra"}));
}

}  // namespace
