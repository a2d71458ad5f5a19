/*
 * Checks how a client data set buffers edits in memory, writes them to a Firebird database on
 * request, and restores them as pending when the transaction that carried them is undone. Tests
 * open a query on PESSOA, change records through Append, Insert, Edit, Delete and Post, then call
 * ApplyUpdates and compare the change log with what a separate reader finds in the database. Other
 * tests cover the in-memory view: locating, ordering, filtering, calculated fields, conversions
 * and events. The expectations rest on five seeded people, codes 1 to 5, so a changed seed row
 * breaks numbers throughout. The suite runs once per backend.
 */
#include <functional>

#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "database/Abort.h"
#include "database/ClientDataSet.h"
#include "database/DataSource.h"
#include "database/DatabaseError.h"
#include "database/Executor.h"
#include "database/Transaction.h"

namespace database::testing {
namespace {

// Holds one connection and one unopened data set over PESSOA. Tests call Open themselves, so that
// they can set an index, a calculated field or an observer first.
class DatabaseClientDataSetTest : public DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check Connect
        // would still run on a skipped test.
        if (IsSkipped()) return;
        Connect(connection_);
        people_ = std::make_unique<ClientDataSet>(connection_);
        // The order by clause makes record number and CODIGO agree for the seeded rows, which
        // tests using SetRecNo, RecordValue or RecordUpdateError depend on.
        people_->SetCommandText("select * from PESSOA order by CODIGO");
    }

    ClientDataSet& People() { return *people_; }

    std::string NameInDatabase(int code) {
        const Value name =
            ReadAsOtherUser(Database(), "select NOME from PESSOA where CODIGO = ?", {std::int64_t{code}});
        return IsNull(name) ? "<none>" : std::get<std::string>(name);
    }

    std::int64_t CountInDatabase() {
        return std::get<std::int64_t>(ReadAsOtherUser(Database(), "select count(*) from PESSOA"));
    }

    /// The CODIGO of every record in the data set's order.
    std::vector<std::int64_t> Codes(ClientDataSet& dataSet) {
        std::vector<std::int64_t> codes;
        // Walking the records moves the cursor and leaves it at the end, so callers must Locate
        // again before they rely on a current record. The result follows the active index and
        // filter, not the database.
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            codes.push_back(dataSet.FieldByName("CODIGO").AsInteger());
        return codes;
    }

    /// Edits one field of the record with this code and posts it.
    static void EditField(ClientDataSet& dataSet, int code, const char* field, const char* text) {
        // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper
        // returns void. Stopping here also keeps a missing code from turning into an edit of
        // whichever record is current.
        ASSERT_TRUE(dataSet.Locate("CODIGO", std::to_string(code)));
        dataSet.Edit();
        dataSet.FieldByName(field).SetAsString(text);
        dataSet.Post();
    }

    // Fills just the two fields the tests need. Post does not look for a duplicate CODIGO, so this
    // helper can also queue an insert that the database will refuse later.
    static void AppendPerson(ClientDataSet& dataSet, int code, const char* name) {
        dataSet.Append();
        dataSet.FieldByName("CODIGO").SetAsInteger(code);
        dataSet.FieldByName("NOME").SetAsString(name);
        dataSet.Post();
    }

    // Declared before people_, so that it is destroyed after the data set that was constructed on
    // it.
    Connection connection_;
    std::unique_ptr<ClientDataSet> people_;
};

// One insert, one edit and one delete go through the whole cycle: logged in memory, invisible in
// the database, applied, and gone from the log with the new values as originals.
TEST_P(DatabaseClientDataSetTest, ChangesStayInMemoryUntilAppliedThenLeaveTheLog) {
    ClientDataSet& people = People();
    people.Open();
    people.Append();
    people.FieldByName("CODIGO").SetAsInteger(100);
    people.FieldByName("NOME").SetAsString("Helena");
    people.Post();
    EXPECT_EQ(people.UpdateStatus(), RecordStatus::Inserted);
    ASSERT_TRUE(people.Locate("CODIGO", "1"));
    people.Edit();
    people.FieldByName("NOME").SetAsString("Bruno Silva");
    people.Post();
    EXPECT_EQ(people.UpdateStatus(), RecordStatus::Modified);
    EXPECT_EQ(people.FieldByName("NOME").OldValue().AsString(), "Bruno");
    ASSERT_TRUE(people.Locate("CODIGO", "3"));
    people.Delete();

    EXPECT_EQ(people.ChangeCount(), 3);
    // Five records read, plus Helena, less record 3, gives 5. The database also counts 5 because
    // nothing has reached it, so the name check on record 1 is what tells the two states apart.
    EXPECT_EQ(people.RecordCount(), 5);
    EXPECT_EQ(CountInDatabase(), 5);
    EXPECT_EQ(NameInDatabase(1), "Bruno");

    // The argument is the number of failures tolerated, with -1 for no limit, and the result is
    // the number of changes that failed.
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_EQ(people.ChangeCount(), 0);
    EXPECT_EQ(NameInDatabase(100), "Helena");
    EXPECT_EQ(NameInDatabase(1), "Bruno Silva");
    EXPECT_EQ(NameInDatabase(3), "<none>");
    ASSERT_TRUE(people.Locate("CODIGO", "1"));
    EXPECT_EQ(people.UpdateStatus(), RecordStatus::Unmodified);
    EXPECT_EQ(people.FieldByName("NOME").OldValue().AsString(), "Bruno Silva")
        << "applied values become the originals";

    // A later edit of an applied insert finds the row by its new originals.
    ASSERT_TRUE(people.Locate("CODIGO", "100"));
    people.Edit();
    people.FieldByName("SIGLA").SetAsString("HE");
    people.Post();
    EXPECT_EQ(people.ApplyUpdates(0), 0);
    // SIGLA has a fixed width of five, so "HE" comes back from the database filled with three
    // blanks.
    EXPECT_EQ(
        std::get<std::string>(ReadAsOtherUser(Database(), "select SIGLA from PESSOA where CODIGO = 100")),
        "HE   ");
}

// The log keeps the net effect per record rather than a history of operations. Each case states
// how many entries must remain and what the database holds after they are applied.
TEST_P(DatabaseClientDataSetTest, SuccessiveChangesToOneRecordMergeInTheLog) {
    // The expected values start from five rows with Bruno at code 1. CountAfterApply is therefore
    // 6 for a surviving insert, 4 for a delete and 5 otherwise.
    struct Case {
        const char* Name;
        std::function<void(ClientDataSet&)> Changes;
        int ChangeCount;
        std::int64_t CountAfterApply;
        const char* NameOfCodeOneAfterApply;
    };
    const auto editName = [](ClientDataSet& people, const char* name) {
        people.Edit();
        people.FieldByName("NOME").SetAsString(name);
        people.Post();
    };
    // Insert places the record before the current one, and it stays current after Post. A
    // following edit or delete in the same case therefore acts on code 200, not on Bruno.
    const auto insert = [](ClientDataSet& people) {
        people.Insert();
        people.FieldByName("CODIGO").SetAsInteger(200);
        people.FieldByName("NOME").SetAsString("Igor");
        people.Post();
    };
    const Case cases[] = {
        {"insert then edit",
         [&](ClientDataSet& p) {
             // The edit folds into the insert that is still pending, so one entry is left and the
             // row arrives already named "Igor Lima".
             insert(p);
             editName(p, "Igor Lima");
         },
         1, 6, "Bruno"},
        {"insert then delete",
         [&](ClientDataSet& p) {
             // The database has not seen code 200, so deleting it removes the insert from the log
             // and leaves no delete to send.
             insert(p);
             p.Delete();
         },
         0, 5, "Bruno"},
        {"edit twice",
         [&](ClientDataSet& p) {
             // Both edits share one entry that runs from the original "Bruno" to "B2"; the
             // intermediate "B1" is not sent.
             editName(p, "B1");
             editName(p, "B2");
         },
         1, 5, "B2"},
        {"edit back to the original",
         [&](ClientDataSet& p) {
             // When the values equal the originals again, the entry disappears, so the count falls
             // from 1 back to 0.
             editName(p, "B1");
             editName(p, "Bruno");
         },
         0, 5, "Bruno"},
        {"edit then delete",
         [&](ClientDataSet& p) {
             // The delete replaces the edit. One entry remains, and it has to find the row by its
             // original name, since "B1" was not written to the database.
             editName(p, "B1");
             p.Delete();
         },
         1, 4, "<none>"},
        {"edit without a change",
         [&](ClientDataSet& p) {
             p.Edit();
             p.Post();
         },
         0, 5, "Bruno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh database per case keeps one case's applied rows out of the next one's counts.
        TestDatabase database(GetParam());
        Connection connection;
        database.Configure(connection);
        ClientDataSet people(connection);
        people.SetCommandText("select * from PESSOA order by CODIGO");
        people.Open();
        // Open leaves the cursor on the first record, code 1, and the cases that edit without
        // locating depend on that.
        c.Changes(people);
        EXPECT_EQ(people.ChangeCount(), c.ChangeCount);
        EXPECT_EQ(people.ApplyUpdates(-1), 0);
        EXPECT_EQ(std::get<std::int64_t>(ReadAsOtherUser(database, "select count(*) from PESSOA")),
                  c.CountAfterApply);
        const Value name = ReadAsOtherUser(database, "select NOME from PESSOA where CODIGO = 1");
        EXPECT_EQ(IsNull(name) ? "<none>" : std::get<std::string>(name), c.NameOfCodeOneAfterApply);
        // Insert then edit is the one case that ends with 6 rows. Checking the name shows that the
        // merged insert carried the later value.
        if (c.CountAfterApply == 6) {
            EXPECT_EQ(std::get<std::string>(
                          ReadAsOtherUser(database, "select NOME from PESSOA where CODIGO = 200")),
                      "Igor Lima");
        }
    }
}

// An update finds its row by the original values, not by the key alone. Changing SIGLA here
// therefore conflicts with another user's change to NOME, even though the two touch different
// columns.
TEST_P(DatabaseClientDataSetTest, UpdateOfARowAnotherUserChangedFailsStaysPendingAndSucceedsOnceFixed) {
    ClientDataSet& people = People();
    std::vector<ErrorKind> reconciled;
    people.OnReconcileError = [&](ClientDataSet&, const DatabaseError& error, UpdateKind kind) {
        EXPECT_EQ(kind, UpdateKind::Modify);
        reconciled.push_back(error.Kind());
    };
    people.Open();
    ASSERT_TRUE(people.Locate("CODIGO", "2"));
    people.Edit();
    people.FieldByName("SIGLA").SetAsString("ALV");
    people.Post();
    ExecuteAsOtherUser(Database(), "update PESSOA set NOME = 'Álvaro Souza' where CODIGO = 2");

    // The refused change is counted and reported to OnReconcileError, yet it stays in the log, so
    // the same edit can be sent again later.
    EXPECT_EQ(people.ApplyUpdates(-1), 1);
    EXPECT_EQ(people.ChangeCount(), 1);
    EXPECT_EQ(reconciled, std::vector<ErrorKind>{ErrorKind::UpdateConflict});
    EXPECT_EQ(NameInDatabase(2), "Álvaro Souza");

    // Restoring the exact name that was read at Open makes the originals match again. The pending
    // change then succeeds without being edited.
    ExecuteAsOtherUser(Database(), "update PESSOA set NOME = 'álvaro' where CODIGO = 2");
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_EQ(people.ChangeCount(), 0);
    EXPECT_EQ(std::get<std::string>(ReadAsOtherUser(Database(), "select SIGLA from PESSOA where CODIGO = 2")),
              "ALV  ");
}

// The note is changed after Open, so the data set still holds the old one. Sending unchanged
// columns as well would overwrite the other user's text with that stale value.
TEST_P(DatabaseClientDataSetTest, UpdateWritesOnlyTheChangedColumns) {
    ClientDataSet& people = People();
    people.Open();
    // Blobs are not part of the row's identity: another user's note survives our update of the name.
    ExecuteAsOtherUser(Database(), "update PESSOA set OBSERVACAO = 'nota de outro usuário' where CODIGO = 1");
    ASSERT_TRUE(people.Locate("CODIGO", "1"));
    people.Edit();
    people.FieldByName("NOME").SetAsString("Bruno Costa");
    people.Post();
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_EQ(NameInDatabase(1), "Bruno Costa");
    EXPECT_EQ(
        std::get<std::string>(ReadAsOtherUser(Database(), "select OBSERVACAO from PESSOA where CODIGO = 1")),
        "nota de outro usuário");
}

TEST_P(DatabaseClientDataSetTest, RowsWithNullOriginalsAreFoundForUpdateAndDelete) {
    // Row 2 has no SALDO, row 3 no SIGLA, and every row has no APELIDO nor NOTA: "=" would match none.
    ClientDataSet& people = People();
    people.Open();
    ASSERT_TRUE(people.Locate("CODIGO", "2"));
    people.Edit();
    // The text uses a decimal comma. 7,25 is stored as 725 with a scale of 2, which is the Decimal
    // compared below.
    people.FieldByName("SALDO").SetAsString("7,25");
    people.Post();
    ASSERT_TRUE(people.Locate("CODIGO", "3"));
    people.Delete();
    ASSERT_TRUE(people.Locate("CODIGO", "4"));
    people.Edit();
    // Clear sets the field to NULL, so this covers the direction opposite to record 2, which goes
    // from NULL to a value.
    people.FieldByName("SIGLA").Clear();
    people.Post();
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_EQ(people.ChangeCount(), 0);
    EXPECT_EQ(std::get<Decimal>(ReadAsOtherUser(Database(), "select SALDO from PESSOA where CODIGO = 2")),
              (Decimal{725, 2}));
    EXPECT_EQ(CountInDatabase(), 4);
    EXPECT_TRUE(IsNull(ReadAsOtherUser(Database(), "select SIGLA from PESSOA where CODIGO = 4")));
}

// Two inserts collide with existing keys and a third is valid. The test follows which of them
// remain pending under each error limit.
TEST_P(DatabaseClientDataSetTest, FailedChangesCountAndMaxErrorsStopsTheApply) {
    ClientDataSet& people = People();
    std::vector<ErrorKind> reconciled;
    people.OnReconcileError = [&](ClientDataSet&, const DatabaseError& error, UpdateKind) {
        reconciled.push_back(error.Kind());
    };
    people.Open();
    for (const int code : {1, 2}) {
        // Posting accepts the duplicate keys, because uniqueness is judged by the database when
        // the change is applied.
        people.Append();
        people.FieldByName("CODIGO").SetAsInteger(code);  // duplicates of existing keys
        people.FieldByName("NOME").SetAsString("Duplicado");
        people.Post();
    }
    people.Append();
    people.FieldByName("CODIGO").SetAsInteger(300);
    people.FieldByName("NOME").SetAsString("Joana");
    people.Post();

    // With a limit of 0 the first failure ends the apply. The result is 1, and Joana, last in the
    // log, is not sent.
    EXPECT_EQ(people.ApplyUpdates(0), 1);
    EXPECT_EQ(people.ChangeCount(), 3) << "the apply stopped at the first failure";
    // Without a limit both duplicates fail and Joana goes through, so the result is 2 and the log
    // shrinks from 3 entries to 2.
    EXPECT_EQ(people.ApplyUpdates(-1), 2);
    EXPECT_EQ(people.ChangeCount(), 2);
    // The handler runs once per failure: once in the first apply and twice in the second.
    EXPECT_EQ(reconciled, (std::vector<ErrorKind>{ErrorKind::UniqueViolation, ErrorKind::UniqueViolation,
                                                  ErrorKind::UniqueViolation}));
    EXPECT_EQ(NameInDatabase(300), "Joana");

    // Fixing the pending inserts in memory lets them go at the next apply.
    for (int recordNumber = 1; recordNumber <= people.RecordCount(); ++recordNumber) {
        people.SetRecNo(recordNumber);
        // Joana's insert has been applied and counts as unmodified, so the loop changes just the
        // two refused records, turning codes 1 and 2 into 401 and 402.
        if (people.UpdateStatus() != RecordStatus::Inserted) continue;
        people.Edit();
        people.FieldByName("CODIGO").SetAsInteger(people.FieldByName("CODIGO").AsInteger() + 400);
        people.Post();
    }
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_EQ(NameInDatabase(401), "Duplicado");
    EXPECT_EQ(NameInDatabase(402), "Duplicado");
}

// A join has no single table to write to, so its update table name is empty. Edits still work in
// memory; the refusal comes at ApplyUpdates as a Usage error, and the change stays in the log.
TEST_P(DatabaseClientDataSetTest, ColumnsFromSeveralTablesAreNeverApplied) {
    ClientDataSet joined(connection_);
    joined.SetCommandText(
        "select P.CODIGO, P.NOME, C.NOME as CIDADE from PESSOA P join CIDADE C on C.CODIGO = 1");
    joined.Open();
    EXPECT_FALSE(joined.CanApplyUpdates());
    EXPECT_EQ(joined.UpdateTableName(), "");
    joined.Edit();
    joined.FieldByName("NOME").SetAsString("Mudou");
    joined.Post();
    try {
        joined.ApplyUpdates(-1);
        FAIL() << "applied";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::Usage);
    }
    EXPECT_EQ(joined.ChangeCount(), 1);
    EXPECT_EQ(NameInDatabase(1), "Bruno");

    // The plain query on one table is the counterpart: its update table is worked out from the
    // query, without being set by the test.
    People().Open();
    EXPECT_EQ(People().UpdateTableName(), "PESSOA");
}

// Search text is converted to the type of each field before comparing. Options loosen the match,
// and a failed search must leave the cursor where it was.
TEST_P(DatabaseClientDataSetTest, LocateFindsTheFirstMatchPerFieldType) {
    struct Case {
        const char* Fields;
        std::vector<std::string> Values;
        LocateOptions Options;
        int ExpectedCode;  // 0: not found
    };
    // Without options the text must match in case and in full. Ignoring case also covers accented
    // letters, so "ÁLVARO" finds "álvaro". "10,5" equals 10,50 because numbers are compared, "ALB"
    // matches despite blank filling, and an empty text stands for NULL. With two fields, both
    // values must belong to the same record, so code 1 with "AL" finds nothing.
    const Case cases[] = {
        {"NOME", {"carla"}, {}, 0},
        {"NOME", {"carla"}, {.CaseInsensitive = true}, 3},
        {"NOME", {"ÁLVARO"}, {.CaseInsensitive = true}, 2},
        {"NOME", {"Car"}, {.PartialKey = true}, 3},
        {"NOME", {"ér"}, {.CaseInsensitive = true, .PartialKey = true}, 5},
        {"CODIGO", {"4"}, {}, 4},
        {"SIGLA", {"ALB"}, {}, 4},
        {"SALDO", {"10,5"}, {}, 1},
        {"SALDO", {""}, {}, 2},
        {"NASCIMENTO", {"14/04/1984"}, {}, 4},
        {"CODIGO;SIGLA", {"1", "BR"}, {}, 1},
        {"CODIGO;SIGLA", {"1", "AL"}, {}, 0},
    };
    ClientDataSet& people = People();
    int scrolls = 0;
    people.AfterScroll = [&](DataSet&) { ++scrolls; };
    people.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Fields + std::string("=") + c.Values.front());
        // Starting from the last record, code 5, makes a failed search visible: the cursor must
        // still be on 5 afterwards.
        people.Last();
        const int scrollsBefore = scrolls;
        EXPECT_EQ(people.Locate(c.Fields, c.Values, c.Options), c.ExpectedCode != 0);
        EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), c.ExpectedCode != 0 ? c.ExpectedCode : 5);
        // A successful search raises AfterScroll exactly once, even for "ér", whose match is the
        // record already current. A failed one raises none.
        EXPECT_EQ(scrolls - scrollsBefore, c.ExpectedCode != 0 ? 1 : 0);
    }
    try {
        // "abc" cannot become an integer, so this is an error naming the field rather than a
        // search that finds nothing.
        people.Locate("CODIGO", "abc");
        FAIL() << "compared text with an integer";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::InvalidValue);
        EXPECT_NE(std::string(error.what()).find("CODIGO"), std::string::npos);
    }
}

// The index sorts in memory without regard to case or accents, which puts "álvaro" between
// "Alberto" and "Bruno".
TEST_P(DatabaseClientDataSetTest, IndexOrdersRecordsAndFindNearestUsesThatOrder) {
    ClientDataSet& people = People();
    people.SetIndexFieldNames("NOME");
    people.Open();
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{4, 2, 1, 3, 5}))
        << "Alberto álvaro Bruno Carla Érica";
    struct Case {
        const char* Value;
        int ExpectedCode;
    };
    // FindNearest stops at the first record whose key is not below the text. "Alv" reaches álvaro,
    // while "ALZ" passes it and lands on Bruno. An empty text gives the first record, and "zzz",
    // beyond the last key, settles on the last record.
    for (const Case& c :
         {Case{"b", 1}, Case{"Alv", 2}, Case{"ALZ", 1}, Case{"", 4}, Case{"e", 5}, Case{"zzz", 5}}) {
        SCOPED_TRACE(c.Value);
        people.First();
        people.FindNearest(c.Value);
        EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), c.ExpectedCode);
    }

    // A posted record takes its place in the order; clearing the order restores the query's.
    people.Append();
    people.FieldByName("CODIGO").SetAsInteger(150);
    people.FieldByName("NOME").SetAsString("Beatriz");
    people.Post();
    EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), 150) << "the posted record stays current";
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{4, 2, 150, 1, 3, 5}));
    people.SetIndexFieldNames("");
    // Code 150 comes last here because it was appended; clearing the index does not sort by
    // CODIGO.
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 150}));

    people.SetIndexFieldNames("SALDO;NOME");
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{2, 150, 3, 4, 1, 5})) << "NULL first, then by value";
    // Records 3 and 4 hold balances below 5, so the first one that reaches it is record 1 with
    // 10,50.
    people.FindNearest("5");
    EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), 1);
    // The empty first key means a NULL balance. Among those records "Bz" sorts after both álvaro
    // and Beatriz, so the search moves on to record 3, the first with a balance.
    people.FindNearest(std::vector<std::string>{"", "Bz"});
    EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), 3) << "past both NULL balances";
    EXPECT_THROW(people.FindNearest("abc"), DatabaseError);
    EXPECT_THROW(people.SetIndexFieldNames("NAO_HA"), DatabaseError);
}

// The label is built from CODIGO and NOME by OnCalcFields, so it has to follow each change to
// them, including a cancelled one.
TEST_P(DatabaseClientDataSetTest, CalculatedFieldsAreComputedOnReadAndChangeAndNeverWritten) {
    ClientDataSet& people = People();
    int calculations = 0;
    people.AddCalculatedField("ROTULO", DataType::Varchar, 60);
    people.OnCalcFields = [&](DataSet& dataSet) {
        ++calculations;
        EXPECT_EQ(dataSet.State(), DataSetState::CalcFields);
        // While calculating, the handler may set calculated fields but not stored ones; otherwise
        // merely reading a record could alter its data.
        EXPECT_THROW(dataSet.FieldByName("NOME").SetAsString("x"), DatabaseError);
        dataSet.FieldByName("ROTULO").SetAsString(dataSet.FieldByName("CODIGO").AsString() + " - " +
                                                  dataSet.FieldByName("NOME").AsString());
    };
    people.Open();
    // Open calculates once for each of the five records.
    EXPECT_EQ(calculations, 5);
    EXPECT_TRUE(people.FieldByName("ROTULO").Calculated());
    EXPECT_EQ(people.FieldByName("ROTULO").AsString(), "1 - Bruno");
    people.Last();
    EXPECT_EQ(people.FieldByName("ROTULO").AsString(), "5 - Érica");
    EXPECT_THROW(people.FieldByName("ROTULO").SetAsString("x"), DatabaseError);

    people.Append();
    people.FieldByName("CODIGO").SetAsInteger(500);
    people.FieldByName("NOME").SetAsString("Lia");
    EXPECT_EQ(people.FieldByName("ROTULO").AsString(), "500 - Lia") << "recomputed as the record changes";
    people.Post();
    people.First();
    people.Edit();
    people.FieldByName("NOME").SetAsString("Bruno Dias");
    EXPECT_EQ(people.FieldByName("ROTULO").AsString(), "1 - Bruno Dias");
    // Cancel restores the stored name, and the label must go back with it rather than keep the
    // text computed during the edit.
    people.Cancel();
    EXPECT_EQ(people.FieldByName("ROTULO").AsString(), "1 - Bruno");

    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_EQ(NameInDatabase(500), "Lia");
    EXPECT_THROW(people.AddCalculatedField("OUTRO", DataType::Integer), DatabaseError) << "only while closed";
}

// An event handler vetoes an operation by throwing Abort. The exception reaches the caller, and
// state, position, record count and log must be as they were before the call.
TEST_P(DatabaseClientDataSetTest, AbortFromAnEventCancelsTheOperationAndLeavesTheDataSetAsItWas) {
    using Event = std::function<void(DataSet&)> ClientDataSet::*;
    // Handler is a pointer to a member, so one loop can install and remove a different event for
    // each case.
    struct Case {
        const char* Name;
        Event Handler;
        std::function<void(ClientDataSet&)> Prepare;
        std::function<void(ClientDataSet&)> Operation;
        DataSetState StateAfter;
        const char* NameAfter;
    };
    // Leaves the record in Edit with unposted text, so a vetoed Post or Cancel can be shown to
    // preserve both.
    const auto editName = [](ClientDataSet& people) {
        people.Edit();
        people.FieldByName("NOME").SetAsString("Não gravar");
    };
    const auto nothing = [](ClientDataSet&) {};
    // Next has to post the open edit before it can move, so a veto in BeforePost also stops the
    // scroll. OnNewRecord runs when the insert is already under way, so there the unfinished
    // record must be dropped again to get back to Browse with five records.
    const Case cases[] = {
        {"BeforePost", &ClientDataSet::BeforePost, editName, [](ClientDataSet& p) { p.Post(); },
         DataSetState::Edit, "Não gravar"},
        {"BeforePost via scrolling", &ClientDataSet::BeforePost, editName, [](ClientDataSet& p) { p.Next(); },
         DataSetState::Edit, "Não gravar"},
        {"BeforeCancel", &ClientDataSet::BeforeCancel, editName, [](ClientDataSet& p) { p.Cancel(); },
         DataSetState::Edit, "Não gravar"},
        {"BeforeInsert", &ClientDataSet::BeforeInsert, nothing, [](ClientDataSet& p) { p.Insert(); },
         DataSetState::Browse, "Bruno"},
        {"OnNewRecord", &ClientDataSet::OnNewRecord, nothing, [](ClientDataSet& p) { p.Append(); },
         DataSetState::Browse, "Bruno"},
        {"BeforeEdit", &ClientDataSet::BeforeEdit, nothing, [](ClientDataSet& p) { p.Edit(); },
         DataSetState::Browse, "Bruno"},
        {"BeforeDelete", &ClientDataSet::BeforeDelete, nothing, [](ClientDataSet& p) { p.Delete(); },
         DataSetState::Browse, "Bruno"},
    };
    ClientDataSet& people = People();
    people.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        people.First();
        c.Prepare(people);
        // Installed after Prepare, so the throwing handler meets the tested operation and not the
        // preparation.
        people.*c.Handler = [](DataSet&) { throw Abort(); };
        EXPECT_THROW(c.Operation(people), Abort);
        EXPECT_EQ(people.State(), c.StateAfter);
        EXPECT_EQ(people.FieldByName("NOME").AsString(), c.NameAfter);
        EXPECT_EQ(people.RecordCount(), 5);
        EXPECT_EQ(people.RecNo(), 1);
        EXPECT_EQ(people.ChangeCount(), 0);
        // Has to be removed before the Cancel below, or the BeforeCancel case would throw again
        // during cleanup.
        people.*c.Handler = nullptr;
        people.Cancel();
        EXPECT_EQ(people.FieldByName("NOME").AsString(), "Bruno");
    }
}

// Conversion is checked when a field is set, and a missing required value when the record is
// posted. Both failures leave the edit open so that the value can be corrected.
TEST_P(DatabaseClientDataSetTest, InvalidValuesAreRefusedNamingTheFieldAndTheFieldKeepsItsValue) {
    struct Case {
        const char* Field;
        std::string Text;
        ErrorKind Kind;
    };
    // The cases go past a limit or break a format: 41 characters in NOME, six in the five-wide
    // SIGLA, a number too large for CODIGO, 31 February, hour 25. The euro sign fails for another
    // reason, since the text cannot be encoded for the database, while "ç" is accepted.
    const Case cases[] = {
        {"NOME", std::string(41, 'n'), ErrorKind::TextTooLong},
        {"SIGLA", "ABCDEF", ErrorKind::TextTooLong},
        {"NOME", "Preço 10 €", ErrorKind::Encoding},
        {"CODIGO", "doze", ErrorKind::InvalidValue},
        {"CODIGO", "99999999999", ErrorKind::InvalidValue},
        {"SALDO", "1.2.3", ErrorKind::InvalidValue},
        {"NASCIMENTO", "31/02/2020", ErrorKind::InvalidValue},
        {"HORARIO", "25:00", ErrorKind::InvalidValue},
        {"ATIVO", "talvez", ErrorKind::InvalidValue},
    };
    ClientDataSet& people = People();
    people.Open();
    people.Edit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Field + std::string(" <- ") + c.Text);
        Field& field = people.FieldByName(c.Field);
        const std::string before = field.AsString();
        try {
            field.SetAsString(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Kind(), c.Kind) << error.what();
            // An encoding error is not required to name the field; the other kinds are.
            if (c.Kind != ErrorKind::Encoding) {
                EXPECT_NE(std::string(error.what()).find(c.Field), std::string::npos) << error.what();
            }
        }
        EXPECT_EQ(field.AsString(), before);
    }
    // Eight characters exceed the width, but the surplus is blank, so the value is cut to five
    // instead of being refused like "ABCDEF".
    people.FieldByName("SIGLA").SetAsString("ABC     ");
    EXPECT_EQ(people.FieldByName("SIGLA").AsString(), "ABC  ")
        << "surplus blanks are cut, as the server does";
    // Clearing a required field is allowed during the edit; Post is what refuses it.
    people.FieldByName("NOME").Clear();
    try {
        people.Post();
        FAIL() << "posted without a required value";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::InvalidValue);
        EXPECT_NE(std::string(error.what()).find("NOME"), std::string::npos) << error.what();
    }
    EXPECT_EQ(people.State(), DataSetState::Edit);
}

// Values are accepted in Portuguese or ISO style and shown in Portuguese style, then posted,
// applied and read back.
TEST_P(DatabaseClientDataSetTest, FieldsReadAndWriteEveryTypeInPortugueseFormats) {
    struct Case {
        const char* Field;
        const char* Text;
        const char* Shown;
    };
    // Input may use a decimal comma or point, and SALDO is rounded to two decimals, so 1234,567
    // shows as 1234,57. Where a field appears twice the later case wins, so the row is posted with
    // 14:07:09 and -0,50.
    const Case cases[] = {
        {"NASCIMENTO", "05/03/1990", "05/03/1990"},
        {"NASCIMENTO", "1990-03-05", "05/03/1990"},
        {"ALTERADO", "05/03/1990 14:07", "05/03/1990 14:07:00"},
        {"ALTERADO", "1990-03-05T14:07:09", "05/03/1990 14:07:09"},
        {"HORARIO", "8:30", "08:30:00"},
        {"SALDO", "1234,567", "1234,57"},
        {"SALDO", "-0.5", "-0,50"},
        {"NOTA", "2,5", "2,5"},
        {"ATIVO", "false", "False"},
        {"SIGLA", "ç", "ç"},
        {"APELIDO", "", ""},
    };
    ClientDataSet& people = People();
    people.Open();
    people.Edit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Field + std::string(" <- ") + c.Text);
        people.FieldByName(c.Field).SetAsString(c.Text);
        EXPECT_EQ(people.FieldByName(c.Field).AsString(), c.Shown);
    }
    people.Post();
    EXPECT_EQ(people.ApplyUpdates(-1), 0);

    // A second data set reads the row again, so the checks below see what the database stored and
    // not the values kept in memory.
    ClientDataSet reread(connection_);
    reread.SetCommandText("select * from PESSOA where CODIGO = 1");
    reread.Open();
    EXPECT_EQ(reread.FieldByName("ALTERADO").AsString(), "05/03/1990 14:07:09");
    EXPECT_EQ(reread.FieldByName("SALDO").AsString(), "-0,50");
    EXPECT_EQ(reread.FieldByName("SALDO").AsFloat(), -0.5);
    // A time without a date comes back with year, month and day all zero.
    EXPECT_EQ(reread.FieldByName("HORARIO").AsDateTime(), (DateTime{0, 0, 0, 8, 30, 0}));
    EXPECT_TRUE(reread.FieldByName("APELIDO").IsNull()) << "an empty text is NULL";
    EXPECT_FALSE(reread.FieldByName("ATIVO").AsBoolean());
    EXPECT_TRUE(reread.FieldByName("ATIVO").OldValue().AsString() == "False");
}

// Leaving a record in progress has two outcomes: a modified one is posted, and an insert holding
// nothing but defaults is discarded.
TEST_P(DatabaseClientDataSetTest, ScrollingAwayFromAnEditPostsItOrDropsAnUntouchedInsert) {
    ClientDataSet& people = People();
    // A default set here does not count as a change by the user, so the insert below still counts
    // as untouched.
    people.OnNewRecord = [](DataSet& dataSet) { dataSet.FieldByName("NOME").SetAsString("Padrão"); };
    people.Open();
    people.Edit();
    people.FieldByName("NOME").SetAsString("Bruno Reis");
    people.Next();
    EXPECT_EQ(people.State(), DataSetState::Browse);
    EXPECT_EQ(people.ChangeCount(), 1);
    people.Insert();
    EXPECT_EQ(people.FieldByName("NOME").AsString(), "Padrão");
    people.First();
    EXPECT_EQ(people.RecordCount(), 5) << "an insert nobody touched is dropped";
    EXPECT_EQ(people.FieldByName("NOME").AsString(), "Bruno Reis");

    people.Close();
    EXPECT_EQ(people.ChangeCount(), 0) << "closing discards pending changes";
    people.Open();
    // The posted edit was not applied before Close, so reopening reads the old name from the
    // database.
    EXPECT_EQ(people.FieldByName("NOME").AsString(), "Bruno");
}

// Applied changes leave the log at once, yet they are final only when the transaction commits.
// Each other ending must return them to the log with their earlier originals, or they would be
// lost.
TEST_P(DatabaseClientDataSetTest, RollbackMakesTheChangesAppliedInItsTransactionPendingAgain) {
    enum class Ending { Rollback, ScopeExit, ConnectionClose, Commit };
    struct Case {
        const char* Name;
        Ending How;
        bool Restored;
    };
    const Case cases[] = {{"rollback", Ending::Rollback, true},
                          {"scope exit", Ending::ScopeExit, true},
                          {"connection closed", Ending::ConnectionClose, true},
                          {"commit", Ending::Commit, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TestDatabase database(GetParam());
        Connection connection;
        database.Configure(connection);
        ClientDataSet people(connection);
        people.SetCommandText("select * from PESSOA order by CODIGO");
        DataSource source(&people);
        int repaints = 0;
        source.AddDataChangeObserver([&](DataSource&, const Field*) { ++repaints; });
        people.Open();
        {
            // ApplyUpdates takes no executor here, so it works in this current transaction. When
            // the scope ends without Commit, the destructor rolls back, which is all the ScopeExit
            // case does.
            Transaction transaction(connection);
            AppendPerson(people, 100, "Helena");
            EditField(people, 1, "NOME", "Bruno Silva");
            ASSERT_TRUE(people.Locate("CODIGO", "3"));
            people.Delete();
            EXPECT_EQ(people.ApplyUpdates(-1), 0);
            EXPECT_EQ(people.ChangeCount(), 0);
            // Drops the notifications caused by the edits and the apply, so that what is counted
            // afterwards comes from the end of the transaction.
            repaints = 0;
            if (c.How == Ending::Rollback) transaction.Rollback();
            if (c.How == Ending::Commit) transaction.Commit();
            if (c.How == Ending::ConnectionClose) connection.Close();
        }
        const auto name = [&](int code) {
            const Value value =
                ReadAsOtherUser(database, "select NOME from PESSOA where CODIGO = ?", {std::int64_t{code}});
            return IsNull(value) ? "<none>" : std::get<std::string>(value);
        };
        EXPECT_EQ(name(100), c.Restored ? "<none>" : "Helena");
        // The count is 5 in both outcomes, because a rollback changes the status of records and
        // not the view: Helena stays and record 3 stays hidden.
        EXPECT_EQ(people.RecordCount(), 5);
        if (!c.Restored) {
            EXPECT_EQ(people.ChangeCount(), 0);
            EXPECT_EQ(repaints, 0);
            continue;
        }
        EXPECT_EQ(people.ChangeCount(), 3);
        EXPECT_GT(repaints, 0) << "bound controls are told";
        ASSERT_TRUE(people.Locate("CODIGO", "100"));
        EXPECT_EQ(people.UpdateStatus(), RecordStatus::Inserted);
        // The database no longer holds this row, so it is an insert again and has no original
        // value.
        EXPECT_TRUE(people.FieldByName("NOME").OldValue().IsNull());
        ASSERT_TRUE(people.Locate("CODIGO", "1"));
        EXPECT_EQ(people.UpdateStatus(), RecordStatus::Modified);
        EXPECT_EQ(people.FieldByName("NOME").AsString(), "Bruno Silva");
        EXPECT_EQ(people.FieldByName("NOME").OldValue().AsString(), "Bruno")
            << "what the database holds again";
        EXPECT_FALSE(people.Locate("CODIGO", "3")) << "still deleted";

        // The next apply sends them again.
        EXPECT_EQ(people.ApplyUpdates(-1), 0);
        EXPECT_EQ(people.ChangeCount(), 0);
        EXPECT_EQ(name(100), "Helena");
        EXPECT_EQ(name(1), "Bruno Silva");
        EXPECT_EQ(name(3), "<none>");
    }
}

// Passing an Executor chooses where the statements run. A later rollback must then restore just
// the changes that went through that transaction.
TEST_P(DatabaseClientDataSetTest, AnApplyGoesWhereItsCallerSaysWhateverTransactionIsCurrent) {
    ClientDataSet& people = People();
    people.Open();
    Transaction unit(connection_);
    Transaction current(connection_);

    EditField(people, 1, "NOME", "Bruno Dias");
    EXPECT_EQ(people.ApplyUpdates(-1, Executor(unit)), 0);
    EditField(people, 3, "NOME", "Carla Dias");
    // Given the connection itself, the apply bypasses both open transactions and commits
    // immediately, so neither rollback below may bring this change back.
    EXPECT_EQ(people.ApplyUpdates(-1, Executor(connection_)), 0);
    EXPECT_EQ(NameInDatabase(1), "Bruno") << "not committed yet";
    EXPECT_EQ(NameInDatabase(3), "Carla Dias") << "committed at once";

    current.Rollback();
    EXPECT_EQ(people.ChangeCount(), 0) << "the current transaction held none of them";
    unit.Rollback();
    EXPECT_EQ(people.ChangeCount(), 1) << "the unit's change is pending again, the committed one is not";
    ASSERT_TRUE(people.Locate("CODIGO", "1"));
    EXPECT_EQ(people.UpdateStatus(), RecordStatus::Modified);
    ASSERT_TRUE(people.Locate("CODIGO", "3"));
    EXPECT_EQ(people.UpdateStatus(), RecordStatus::Unmodified);

    // An executor on a different connection is refused, even though that connection is configured
    // for the same database.
    Connection other;
    Connect(other);
    EXPECT_THROW(people.ApplyUpdates(-1, Executor(other)), DatabaseError) << "another connection";
}

// Four applies share one transaction, so a record can have been applied more than once. The
// rollback must merge those steps into one pending change per record and keep an order the unique
// APELIDO allows.
TEST_P(DatabaseClientDataSetTest, RollbackOfSeveralAppliesRestoresEachRecordOnceInTheOrderItWasFirstChanged) {
    // APELIDO is unique: clearing it on record 2 must reach the database before record 4 takes it.
    ExecuteAsOtherUser(Database(), "update PESSOA set APELIDO = 'ana' where CODIGO = 2");
    ClientDataSet& people = People();
    people.Open();
    Transaction transaction(connection_);
    EditField(people, 1, "NOME", "B1");
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    // An empty text is stored as NULL, which frees "ana" for record 4.
    EditField(people, 2, "APELIDO", "");
    AppendPerson(people, 200, "Igor");
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EditField(people, 4, "APELIDO", "ana");
    // Record 1 was first changed before the others, so this second edit does not move its place in
    // the order.
    EditField(people, 1, "NOME", "B2");
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    // Inserted and deleted inside the same transaction, code 200 amounts to nothing after the
    // rollback, so neither step may return to the log.
    ASSERT_TRUE(people.Locate("CODIGO", "200"));
    people.Delete();
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EditField(people, 5, "NOME", "Érica Lima");  // still pending at the rollback
    transaction.Rollback();

    EXPECT_EQ(people.ChangeCount(), 4) << "1 (edited twice) once, 2, 4 and 5; 200 came and went";
    EXPECT_FALSE(people.Locate("CODIGO", "200"));
    ASSERT_TRUE(people.Locate("CODIGO", "1"));
    // The newest value is kept while the original goes back past the first apply: "B1" was the
    // original for a while, but the database holds "Bruno" again.
    EXPECT_EQ(people.FieldByName("NOME").AsString(), "B2");
    EXPECT_EQ(people.FieldByName("NOME").OldValue().AsString(), "Bruno");
    // Sent in the reverse order, record 4 would ask for "ana" while record 2 still holds it, and
    // the unique constraint would refuse it.
    EXPECT_EQ(people.ApplyUpdates(-1), 0) << "record 2's change goes before record 4's";
    EXPECT_EQ(people.ChangeCount(), 0);
    EXPECT_EQ(NameInDatabase(1), "B2");
    EXPECT_EQ(NameInDatabase(5), "Érica Lima");
    EXPECT_EQ(NameInDatabase(200), "<none>");
    EXPECT_EQ(std::get<std::int64_t>(
                  ReadAsOtherUser(Database(), "select CODIGO from PESSOA where APELIDO = 'ana'")),
              4);
}

// Closing a data set gives up its changes, so a rollback that comes later must not put them into a
// reopened one, nor reach one that is destroyed.
TEST_P(DatabaseClientDataSetTest, RollbackAfterTheDataSetClosedReopenedOrWentRestoresNothing) {
    enum class Fate { Closed, Reopened, Destroyed };
    struct Case {
        const char* Name;
        Fate What;
    };
    for (const Case& c : {Case{"closed", Fate::Closed}, Case{"reopened", Fate::Reopened},
                          Case{"destroyed", Fate::Destroyed}}) {
        SCOPED_TRACE(c.Name);
        const Fate fate = c.What;
        // Held by pointer so that the data set can be destroyed while the transaction is still
        // open.
        auto people = std::make_unique<ClientDataSet>(connection_);
        people->SetCommandText("select * from PESSOA order by CODIGO");
        people->Open();
        Transaction transaction(connection_);
        EditField(*people, 1, "NOME", "Bruno Souza");
        AppendPerson(*people, 110, "Mara");
        EXPECT_EQ(people->ApplyUpdates(-1), 0);
        if (fate == Fate::Destroyed) people.reset();
        if (fate != Fate::Destroyed) people->Close();
        if (fate == Fate::Reopened) people->Open();
        transaction.Rollback();
        if (people) {
            EXPECT_EQ(people->ChangeCount(), 0);
            if (people->Active()) {
                EXPECT_EQ(people->UpdateStatus(), RecordStatus::Unmodified);
                // Open read the row before the rollback and saw the transaction's own uncommitted
                // name. The rollback does not reread it, so memory differs from the database until
                // the next Open.
                EXPECT_EQ(people->FieldByName("NOME").AsString(), "Bruno Souza")
                    << "as read inside the transaction";
            }
        }
        EXPECT_EQ(NameInDatabase(1), "Bruno");
        EXPECT_EQ(NameInDatabase(110), "<none>");
    }
}

// The batch is built so that its first change succeeds, the second is refused, and the connection
// dies before the third. The loss must put the first change back in the log too.
TEST_P(DatabaseClientDataSetTest, ConnectionLostHalfwayThroughABatchRestoresWhatTheBatchHadApplied) {
    ClientDataSet& people = People();
    people.Open();
    Transaction transaction(connection_);
    // In Firebird this is the identifier of the current attachment. Deleting its row from
    // mon$attachments in another session ends the connection.
    const Value attachment =
        connection_.Execute("select current_connection from rdb$database").Rows.at(0).at(0);
    int failures = 0;
    connection_.OnConnectionFailure = [&](const DatabaseError&) { ++failures; };
    EditField(people, 1, "NOME", "Bruno Melo");
    AppendPerson(people, 2, "Duplicado");  // refused, then the connection goes
    EditField(people, 3, "NOME", "Carla Melo");
    // The refusal of the duplicate calls this handler between two changes, which gives an exact
    // point at which to cut the connection.
    people.OnReconcileError = [&](ClientDataSet&, const DatabaseError&, UpdateKind) {
        ExecuteAsOtherUser(Database(), "delete from mon$attachments where mon$attachment_id = ?",
                           {attachment});
    };
    try {
        // A lost connection is thrown to the caller, unlike a refused change, which is counted and
        // leaves the batch running.
        people.ApplyUpdates(-1);
        FAIL() << "the lost connection went unnoticed";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::ConnectionFailure) << error.what();
    }
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(transaction.Active());
    EXPECT_EQ(people.ChangeCount(), 3) << "the change applied before the loss is pending again";
    ASSERT_TRUE(people.Locate("CODIGO", "1"));
    EXPECT_EQ(people.UpdateStatus(), RecordStatus::Modified);
    EXPECT_EQ(people.FieldByName("NOME").OldValue().AsString(), "Bruno");

    // Removed so that the duplicate, refused again below, does not run the delete once more.
    people.OnReconcileError = nullptr;
    // The apply reconnects, and with no active transaction left the two valid changes are
    // committed although the duplicate fails.
    EXPECT_EQ(people.ApplyUpdates(-1), 1) << "the duplicate still fails";
    EXPECT_EQ(NameInDatabase(1), "Bruno Melo");
    EXPECT_EQ(NameInDatabase(3), "Carla Melo");
}

// The originals are kept in memory, so undoing edits, inserts and deletes needs no query, and
// deleted records have to return to their old positions.
TEST_P(DatabaseClientDataSetTest, CancelUpdatesPutsEveryRecordBackAsReadWithoutTheDatabase) {
    ClientDataSet& people = People();
    DataSource source(&people);
    int repaints = 0;
    source.AddDataChangeObserver([&](DataSource&, const Field*) { ++repaints; });
    people.Open();
    EditField(people, 1, "NOME", "Bruno Alves");
    ASSERT_TRUE(people.Locate("CODIGO", "4"));
    people.Insert();  // before 4
    people.FieldByName("CODIGO").SetAsInteger(150);
    people.FieldByName("NOME").SetAsString("Beatriz");
    people.Post();
    EditField(people, 3, "NOME", "Carla Alves");
    // Deleting out of order, with a pending insert in between, makes it hard to restore positions
    // by simply undoing from the end.
    for (const int code : {3, 2, 150, 4, 5}) {
        ASSERT_TRUE(people.Locate("CODIGO", std::to_string(code)));
        people.Delete();
    }
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{1}));
    people.Append();
    people.FieldByName("CODIGO").SetAsInteger(160);  // an insert in progress
    // Applying changes reconnects on demand, so starting disconnected lets the later Connected
    // checks reveal any use of the database.
    connection_.Close();
    repaints = 0;

    people.CancelUpdates();
    EXPECT_EQ(people.State(), DataSetState::Browse);
    EXPECT_EQ(people.ChangeCount(), 0);
    EXPECT_GT(repaints, 0);
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{1, 2, 3, 4, 5})) << "each in its own place";
    for (people.First(); !people.Eof(); people.Next()) {
        EXPECT_EQ(people.UpdateStatus(), RecordStatus::Unmodified);
        EXPECT_EQ(people.FieldByName("NOME").AsString(), people.FieldByName("NOME").OldValue().AsString());
    }
    EXPECT_FALSE(connection_.Connected());
    EXPECT_EQ(people.ApplyUpdates(-1), 0);
    EXPECT_FALSE(connection_.Connected()) << "nothing to send";
}

// The error text belongs to the pending change, so whatever removes the change from the log must
// clear the text as well. The cases take the three ways out in turn on one data set.
TEST_P(DatabaseClientDataSetTest, RefusedChangeKeepsItsErrorUntilItIsAppliedOrCancelled) {
    struct Case {
        const char* Name;
        std::function<void(ClientDataSet&)> End;
    };
    const Case cases[] = {
        {"applied once the row is back",
         [&](ClientDataSet& p) {
             ExecuteAsOtherUser(Database(), "update PESSOA set NOME = 'álvaro' where CODIGO = 2");
             EXPECT_EQ(p.ApplyUpdates(-1), 0);
         }},
        {"all changes cancelled", [](ClientDataSet& p) { p.CancelUpdates(); }},
        {"edited back to the original", [](ClientDataSet& p) { EditField(p, 2, "SIGLA", "AL   "); }},
    };
    ClientDataSet& people = People();
    people.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Record 2 will be refused because another user renames it below, while record 4 still
        // matches its originals and goes through. That shows errors are kept per record.
        EditField(people, 2, "SIGLA", "ALV");
        EditField(people, 4, "SIGLA", "ALB2");
        ExecuteAsOtherUser(Database(), "update PESSOA set NOME = 'Álvaro Souza' where CODIGO = 2");
        EXPECT_EQ(people.ApplyUpdates(-1), 1);
        ASSERT_TRUE(people.Locate("CODIGO", "2"));
        EXPECT_NE(people.UpdateError().find("foi alterado ou excluído por outro usuário"), std::string::npos)
            << people.UpdateError();
        EXPECT_EQ(people.RecordUpdateError(2), people.UpdateError()) << "as a grid reads it";
        EXPECT_EQ(people.RecordUpdateError(4), "") << "record 4's change was applied";
        people.Edit();
        EXPECT_EQ(people.UpdateError(), people.RecordUpdateError(2)) << "while being edited";
        people.Cancel();
        people.Append();
        EXPECT_EQ(people.UpdateError(), "") << "a new record has none";
        people.Cancel();

        // Each ending removes record 2's change: by applying it, by cancelling it, or by setting
        // SIGLA back to its blank-filled original.
        c.End(people);
        ASSERT_TRUE(people.Locate("CODIGO", "2"));
        EXPECT_EQ(people.UpdateError(), "");
        EXPECT_EQ(people.RecordUpdateError(2), "");
        EXPECT_EQ(people.ChangeCount(), 0);
        // Back to the seed state for the next case.
        ExecuteAsOtherUser(Database(), "update PESSOA set NOME = 'álvaro', SIGLA = 'AL' where CODIGO = 2");
        ExecuteAsOtherUser(Database(), "update PESSOA set SIGLA = 'ALB' where CODIGO = 4");
        people.Close();
        people.Open();
    }
    // The argument is a record number, and with five records 6 is out of range.
    EXPECT_THROW(people.RecordUpdateError(6), DatabaseError);
}

// A filter hides records without removing them. Numbering, Locate and FindNearest work on the
// visible ones, in index order, while the change log still covers hidden records.
TEST_P(DatabaseClientDataSetTest, FilterNarrowsTheViewInTheIndexOrderAndKeepsPendingChanges) {
    ClientDataSet& people = People();
    std::vector<std::string> refusals;
    // Looks for a lower-case "o", which Alberto, álvaro and Bruno contain and Carla and Érica do
    // not. It also tries to write a field and records the refusal, so the test can count both the
    // calls and the failures.
    const auto containsO = [&](DataSet& dataSet) {
        EXPECT_EQ(dataSet.State(), DataSetState::Filter);
        try {
            dataSet.FieldByName("SIGLA").SetAsString("X");
        } catch (const DatabaseError& error) {
            refusals.push_back(std::string(ErrorKindName(error.Kind())));
        }
        return dataSet.FieldByName("NOME").AsString().find('o') != std::string::npos;
    };
    people.SetIndexFieldNames("NOME");
    people.Open();
    ASSERT_TRUE(people.Locate("CODIGO", "2"));
    people.SetFilter(containsO);
    EXPECT_TRUE(people.Filtered());
    EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), 2) << "the current record passes and stays current";
    // Checked straight after SetFilter, since later operations may run the filter again and
    // lengthen the list.
    EXPECT_EQ(refusals, std::vector<std::string>(5, "Usage")) << "once per record, none written";
    EXPECT_EQ(people.RecordCount(), 3);
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{4, 2, 1})) << "Alberto álvaro Bruno";
    EXPECT_EQ(people.RecordValue(3, people.FieldByName("NOME")).AsString(), "Bruno");
    EXPECT_FALSE(people.Locate("CODIGO", "3")) << "Carla is not in the view";
    // The names still visible all sort before "C", so the search settles on the last of them,
    // Bruno.
    people.FindNearest("C");
    EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), 1) << "the last in the view";

    // A change that makes a record fail leaves the view, not the data or the log.
    EditField(people, 1, "NOME", "Bruna");
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{4, 2}));
    AppendPerson(people, 300, "Otávio");
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{4, 2, 300}));
    EXPECT_EQ(people.ChangeCount(), 2);

    ASSERT_TRUE(people.Locate("CODIGO", "300"));
    // The current record, 300, fails this test, so the cursor moves to the first visible record in
    // name order, álvaro.
    people.SetFilter([](DataSet& dataSet) { return dataSet.FieldByName("CODIGO").AsInteger() < 3; });
    EXPECT_EQ(people.FieldByName("CODIGO").AsInteger(), 2) << "the current record fails: the first one";
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{2, 1})) << "álvaro Bruna";

    people.Close();
    people.Open();
    EXPECT_EQ(Codes(people), (std::vector<std::int64_t>{2, 1})) << "kept across Close and Open";
    people.SetFilter(nullptr);
    EXPECT_FALSE(people.Filtered());
    // Close discarded the pending changes, so Otávio is gone and the five rows read from the
    // database remain.
    EXPECT_EQ(people.RecordCount(), 5);
}

// The hook formats a value only for display. It receives the value as an argument, so a grid can
// format rows other than the current one.
TEST_P(DatabaseClientDataSetTest, DisplayTextShowsTheHookTextForTheCurrentValueAndForOtherRows) {
    ClientDataSet& people = People();
    // Registered before Open and under a lower-case name, yet it applies to SIGLA, so field names
    // match regardless of case.
    people.SetDisplayText("sigla", [](const FieldValue& value) {
        return value.IsNull() ? std::string("(sem sigla)") : "Sigla " + value.AsString();
    });
    people.Open();
    Field& initials = people.FieldByName("SIGLA");
    EXPECT_EQ(initials.DisplayText(), "Sigla BR   ");
    // Record 3 has no SIGLA, so the hook takes its NULL branch while the current record is still
    // 1.
    EXPECT_EQ(initials.DisplayText(people.RecordValue(3, initials)), "(sem sigla)") << "another row";
    EXPECT_EQ(people.FieldByName("SALDO").DisplayText(), "10,50") << "no hook: AsString";
    people.Edit();
    initials.SetAsString("XY");
    // The edited text has no blank filling yet, unlike the stored value "BR   ".
    EXPECT_EQ(initials.DisplayText(), "Sigla XY") << "the value being edited";
    people.Cancel();

    people.Close();
    people.Open();
    EXPECT_EQ(people.FieldByName("SIGLA").DisplayText(), "Sigla BR   ") << "kept across Close and Open";
    // Passing null removes the hook, and the field shows its plain text again.
    people.SetDisplayText("SIGLA", nullptr);
    EXPECT_EQ(people.FieldByName("SIGLA").DisplayText(), "BR   ");
}

// Runs each test on both the embedded engine and the server. GetParam returns the backend, which
// the tests that create their own TestDatabase pass on.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseClientDataSetTest,
                         ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

}  // namespace
}  // namespace database::testing
