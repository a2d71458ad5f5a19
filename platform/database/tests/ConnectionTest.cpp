/*
 * Checks a Firebird connection class from the outside: when it logs in, how statements and
 * transactions are committed or undone, how errors, lost connections and time limits surface, and
 * what the metrics count. The parameterized tests run once per backend and expect the fixture's
 * PESSOA table to start with five rows. They typically do work on one Connection and then compare
 * what it sees with what another user sees, since the second view shows just committed data. The
 * tests after the suite instantiation need no fixture: they pass login entries by hand and use
 * loopback sockets to stand in for a hanging or absent server.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "common/testing/MetricValue.h"
#include "database/Connection.h"
#include "database/DatabaseError.h"
#include "database/Executor.h"
#include "database/Query.h"
#include "database/Transaction.h"
#include "database/internal/StatementWatchdog.h"

namespace database::testing {
namespace {

using platform::metrics::testing::MetricValue;

// Being an ordinary statement, this count also connects a closed connection, and it runs inside
// the current transaction if there is one. Tests use it for both effects, not just for the number.
std::int64_t CountPeople(Connection& connection) {
    return std::get<std::int64_t>(connection.Execute("select count(*) from PESSOA").Rows.at(0).at(0));
}

// The count is read outside the connection under test, so that connection's uncommitted rows are
// missing from it. A change in this number is therefore proof of a commit.
std::int64_t CountPeopleAsOtherUser(const TestDatabase& database) {
    return std::get<std::int64_t>(ReadAsOtherUser(database, "select count(*) from PESSOA"));
}

// CODIGO is the primary key, so each test that inserts uses its own range of codes (10, 20s, 30s,
// 40s and so on) to stay clear of the fixture's rows.
const char* const kInsertPerson = "insert into PESSOA (CODIGO, NOME) values (?, ?)";

using DatabaseConnectionTest = DatabaseFixture;

TEST_P(DatabaseConnectionTest, ConnectsAtFirstAccessOnlyAndCallsOnLoginOnce) {
    Connection connection;
    int logins = 0;
    // The entries are copied into the lambda when it is created, while logins is captured by
    // reference, so the test sees the counter change each time the connection asks for its login.
    connection.OnLogin = [&, entries = Database().LoginEntries()](std::vector<std::string>& params) {
        ++logins;
        params = entries;
    };
    // Assigning OnLogin must not connect by itself. The first count below is what triggers the
    // login.
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(logins, 0);

    EXPECT_EQ(CountPeople(connection), 5);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(CountPeople(connection), 5);
    // Two counts ran but the login was asked for once, so the second one reused the open
    // connection.
    EXPECT_EQ(logins, 1);
}

TEST_P(DatabaseConnectionTest, FailedConnectStaysClosedAndNextAccessReadsLoginAfresh) {
    Connection connection;
    int logins = 0;
    // Derived from the fixture's own location, so the directory is real and just the file is
    // absent.
    const std::string missing = Database().Location() + ".missing";
    connection.OnLogin = [&, entries = Database().LoginEntries()](std::vector<std::string>& params) {
        ++logins;
        params = entries;
        // The first attempt names a database that does not exist; later ones the right one.
        if (logins == 1) params.push_back("Database=" + missing);
    };

    EXPECT_THROW(CountPeople(connection), DatabaseError);
    // A failed attempt must not leave the connection half open, or the next access would skip the
    // login and use a dead handle.
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(CountPeople(connection), 5);
    // One login for the failed attempt and one for the good one. Had the first set of entries been
    // kept, the second count would have failed on the missing file too.
    EXPECT_EQ(logins, 2);
}

TEST_P(DatabaseConnectionTest, LostConnectionClosesItAndTheNextAccessConnectsAgain) {
    Connection connection;
    int logins = 0;
    connection.OnLogin = [&, entries = Database().LoginEntries()](std::vector<std::string>& params) {
        ++logins;
        params = entries;
    };
    // An explicit transaction is opened so that the test can also check that losing the connection
    // ends it.
    connection.StartTransaction(1);
    // The server's own number for this connection, which lets another user pick out exactly this
    // attachment. In Firebird, deleting its row from mon$attachments terminates it.
    const Value attachment =
        connection.Execute("select current_connection from rdb$database").Rows.at(0).at(0);
    ExecuteAsOtherUser(Database(), "delete from mon$attachments where mon$attachment_id = ?", {attachment});

    try {
        // The loss is noticed at the next statement. It must be reported rather than hidden by a
        // silent reconnect, because the work of the open transaction is gone.
        CountPeople(connection);
        FAIL() << "the killed connection still answered";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::ConnectionFailure) << error.what();
    }
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(CountPeople(connection), 5);
    // The first login and the reconnect. The count that failed in between must not have logged in
    // again.
    EXPECT_EQ(logins, 2);
}

TEST_P(DatabaseConnectionTest, TrimCharEntryDecidesWhetherCharKeepsItsBlanks) {
    struct Case {
        const char* Entry;
        const char* Expected;
    };
    // The server pads a CHAR column with blanks to its declared length: "BR" plus three blanks
    // makes five characters. The entry decides whether the caller gets those blanks.
    for (const Case& c : {Case{"Trim Char=False", "BR   "}, Case{"Trim Char=True", "BR"}}) {
        SCOPED_TRACE(c.Entry);
        Connection connection;
        Connect(connection, {c.Entry});
        Query query(connection);
        query.SQL().Add("select SIGLA from PESSOA where CODIGO = 1");
        query.Open();
        EXPECT_EQ(query.FieldByName("SIGLA").AsString(), c.Expected);
    }
}

TEST_P(DatabaseConnectionTest, StatementOutsideATransactionIsCommittedAtOnce) {
    Connection connection;
    Connect(connection);
    connection.Execute(kInsertPerson, {std::int64_t{10}, std::string("Davi")});
    EXPECT_FALSE(connection.InTransaction());
    // Five fixture rows plus the new one. The other user could not see it if the insert were still
    // waiting for a commit.
    EXPECT_EQ(CountPeopleAsOtherUser(Database()), 6);
}

TEST_P(DatabaseConnectionTest, AQueryAloneReadsInAReadOnlyTransactionOnceKnownAndWhatItWritesIsStillCommitted) {
    Connection connection;
    Connect(connection);
    // Its first run prepares it; from then on it runs read-only, which commits without a write.
    const char* const readOnly = "select mon$read_only from mon$transactions where mon$transaction_id = current_transaction";
    // The same text is run twice on purpose: the first run reports a writable transaction (0), and
    // the second, now that the statement is known to be a query, a read-only one (1).
    EXPECT_EQ(connection.Execute(readOnly).Rows.at(0).at(0), Value(std::int64_t{0}));
    EXPECT_EQ(connection.Execute(readOnly).Rows.at(0).at(0), Value(std::int64_t{1}));

    // A query that writes after all (a selectable procedure's insert) is run again where it may write.
    connection.Execute(
        "create procedure REGISTRA returns (CODIGO integer) as begin CODIGO = gen_id(GEN_CODIGO, 1) + 100; "
        "insert into CIDADE (CODIGO, NOME) values (:CODIGO, 'Registrada'); suspend; end");
    // The first run may write, while later ones begin read-only and have to be repeated. Exactly
    // three rows must result: fewer would mean a lost insert, more a repeated one that was
    // committed twice. Rows are counted by name because generator values are not undone by a
    // rollback, so the codes may have gaps.
    for (int run = 0; run < 3; ++run) connection.Execute("select CODIGO from REGISTRA");
    EXPECT_EQ(ReadAsOtherUser(Database(), "select count(*) from CIDADE where NOME = 'Registrada'"),
              Value(std::int64_t{3}));
}

TEST_P(DatabaseConnectionTest, IsolationEntryDecidesWhatARunningTransactionSeesOfOthersCommits) {
    struct Case {
        const char* Entry;
        // Written as if each case began with five people. The check uses just the difference from
        // 5, because the row added in the first case is still there in the second.
        std::int64_t SeenAfterOtherCommit;
    };
    int code = 20;
    for (const Case& c : {Case{"Interbase TransIsolation=ReadCommited", 6},
                          Case{"Interbase TransIsolation=RepeatableRead", 5}}) {
        SCOPED_TRACE(c.Entry);
        Connection reader;
        Connect(reader, {c.Entry});
        reader.StartTransaction(1);
        // Taken inside the reader's transaction, before the other user commits. In the first case
        // the count goes from 5 to 6, a difference of 1. In the second it starts at 6 and stays 6,
        // a difference of 0.
        const std::int64_t before = CountPeople(reader);
        // Raising the code first gives keys 21 and 22. Both rows stay committed, so reusing a key
        // would break the second case.
        ExecuteAsOtherUser(Database(), kInsertPerson, {std::int64_t{++code}, std::string("Eva")});
        EXPECT_EQ(CountPeople(reader) - before, c.SeenAfterOtherCommit - 5);
        reader.Rollback(1);
    }
}

TEST_P(DatabaseConnectionTest, UncommittedWorkIsInvisibleAndHowTheTransactionEndsDecidesItsFate) {
    enum class Ending { Commit, Rollback, Close, Destroy };
    struct Case {
        const char* Name;
        Ending How;
        // Also relative to a start of five: 6 means the inserted row survived, 5 that it was
        // undone.
        std::int64_t CountAfter;
    };
    const Case cases[] = {{"commit", Ending::Commit, 6},
                          {"rollback", Ending::Rollback, 5},
                          {"close", Ending::Close, 5},
                          {"destructor", Ending::Destroy, 5}};
    int code = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::int64_t before = CountPeopleAsOtherUser(Database());
        {
            Connection writer;
            Connect(writer);
            writer.StartTransaction(7);
            EXPECT_TRUE(writer.InTransaction());
            EXPECT_EQ(writer.TransactionId(), 7);
            writer.Execute(kInsertPerson, {std::int64_t{++code}, std::string("Fábio")});
            // The insert is done but not committed, so whatever the case does next, the other user
            // must still see the old count.
            EXPECT_EQ(CountPeopleAsOtherUser(Database()), before);
            if (c.How == Ending::Commit) writer.Commit(7);
            if (c.How == Ending::Rollback) writer.Rollback(7);
            if (c.How == Ending::Close) writer.Close();
            // In the destructor case the transaction is meant to be still open here. It ends when
            // writer leaves this block, which is why the final count is read after the closing
            // brace.
            if (c.How != Ending::Destroy) {
                EXPECT_FALSE(writer.InTransaction());
            }
        }
        EXPECT_EQ(CountPeopleAsOtherUser(Database()) - before, c.CountAfter - 5);
        if (c.How == Ending::Commit) {
            // Removes row 31, the one the commit case left behind, so the cases that follow start
            // from five people again.
            ExecuteAsOtherUser(Database(), "delete from PESSOA where CODIGO > 30");
        }
    }
}

TEST_P(DatabaseConnectionTest, ExplicitTransactionMisuseIsRefused) {
    struct Case {
        const char* Name;
        std::function<void(Connection&)> Misuse;
    };
    const Case cases[] = {
        {"commit of an id never started", [](Connection& c) { c.Commit(2); }},
        {"statement in an id never started",
         [](Connection& c) { c.ExecuteIn(2, "select 1 from rdb$database"); }},
        {"second start of an active id", [](Connection& c) { c.StartTransaction(1); }},
        {"commit of an id already committed",
         [](Connection& c) {
             // Transaction 3 becomes current when it starts, and committing it makes 1 current
             // again. Just the second commit is refused, so the checks after the call still find 1
             // active and current.
             c.StartTransaction(3);
             c.Commit(3);
             c.Commit(3);
         }},
    };
    Connection connection;
    Connect(connection);
    EXPECT_THROW(connection.Commit(1), DatabaseError);
    // Rollback is lenient where Commit is strict: cleanup code may roll back without knowing
    // whether anything was started, but a commit with nothing behind it would hide a mistake.
    EXPECT_NO_THROW(connection.Rollback(1)) << "nothing to roll back";
    // Kept open through all the cases. It is the id the "second start" case collides with, and the
    // one that must survive each refused call.
    connection.StartTransaction(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            c.Misuse(connection);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test function.
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::Usage) << error.what();
        }
        // A refused call must change nothing: transaction 1 is neither ended nor replaced as the
        // current one.
        EXPECT_TRUE(connection.InTransaction(1));
        EXPECT_EQ(connection.TransactionId(), 1);
    }
}

TEST_P(DatabaseConnectionTest, IndependentTransactionsEndInAnyOrderAndStatementsFollowTheCurrentOne) {
    // The limit of 40 leaves out the fixture's people, so the counts below are just the rows this
    // test inserts.
    const char* const countNew = "select count(*) from PESSOA where CODIGO >= 40";
    const auto count = [&](Connection& connection, int transaction) {
        return std::get<std::int64_t>(connection.ExecuteIn(transaction, countNew).Rows.at(0).at(0));
    };
    Connection connection;
    Connect(connection);
    connection.StartTransaction(1);
    // Rows are spread over two open transactions: 40 goes to 1 as the current one, 41 to 2 once
    // that has become current, and 42 to 1 again because ExecuteIn names it.
    connection.Execute(kInsertPerson, {std::int64_t{40}, std::string("Gil")});
    connection.StartTransaction(2);
    EXPECT_EQ(connection.TransactionId(), 2);
    connection.Execute(kInsertPerson, {std::int64_t{41}, std::string("Hugo")});
    connection.ExecuteIn(1, kInsertPerson, {std::int64_t{42}, std::string("Iara")});
    // Each sees only its own uncommitted rows.
    EXPECT_EQ(count(connection, 1), 2);
    EXPECT_EQ(count(connection, 2), 1);
    EXPECT_EQ(std::get<std::int64_t>(connection.Execute(countNew).Rows.at(0).at(0)), 1) << "runs in 2";

    // Ends the later transaction while the earlier one stays open, which strictly nested
    // transactions could not show the other way round: row 41 is now permanent whatever happens to
    // 1.
    connection.Commit(2);
    EXPECT_TRUE(connection.InTransaction());
    EXPECT_FALSE(connection.InTransaction(2));
    EXPECT_EQ(connection.TransactionId(), 1) << "the one started before is current again";
    // The five fixture rows and 41. Rows 40 and 42 still belong to the open transaction 1.
    EXPECT_EQ(CountPeopleAsOtherUser(Database()), 6);
    // No id is given, so this row shows that plain statements really go to transaction 1 again and
    // not just that TransactionId reports it.
    connection.Execute(kInsertPerson, {std::int64_t{43}, std::string("Jonas")});
    EXPECT_EQ(count(connection, 1), 4) << "40, 42, 43 and the committed 41";

    // Undoes 40, 42 and 43. Row 41 was merely visible to this transaction, not written by it, so
    // it stays.
    connection.Rollback(1);
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_EQ(connection.TransactionId(), 0);
    EXPECT_EQ(std::get<std::int64_t>(ReadAsOtherUser(Database(), countNew)), 1) << "only 41 stays";
    EXPECT_EQ(std::get<std::string>(ReadAsOtherUser(Database(), "select NOME from PESSOA where CODIGO = 41")),
              "Hugo");

    // Ending one in the middle leaves the current one current; ending that goes back past the gap.
    for (const int id : {5, 6, 7}) connection.StartTransaction(id);
    // With 5, 6 and 7 started in that order, ending 6 must not disturb 7. When 7 ends, the
    // fallback has to skip the ended 6 and land on 5.
    connection.Rollback(6);
    EXPECT_EQ(connection.TransactionId(), 7);
    connection.Commit(7);
    EXPECT_EQ(connection.TransactionId(), 5);
    connection.StartTransaction(6);
    EXPECT_EQ(connection.TransactionId(), 6) << "an ended id may start again";
}

TEST_P(DatabaseConnectionTest, TransactionScopeRollsBackUnlessCommitted) {
    enum class Ending { Commit, ScopeExit, Exception, Rollback };
    struct Case {
        const char* Name;
        Ending How;
        // How many of the case's single inserted row remain after its scope has ended, so 1 or 0.
        std::int64_t RowsKept;
    };
    const Case cases[] = {{"commit", Ending::Commit, 1},
                          {"plain scope exit", Ending::ScopeExit, 0},
                          {"exception", Ending::Exception, 0},
                          {"rollback", Ending::Rollback, 0}};
    Connection connection;
    Connect(connection);
    int code = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::int64_t before = CountPeopleAsOtherUser(Database());
        try {
            Transaction transaction(connection);
            // Ids the scope picks itself are negative, so they cannot clash with the positive ids
            // callers pass to StartTransaction.
            EXPECT_LT(transaction.Id(), 0);
            EXPECT_TRUE(transaction.Active());
            EXPECT_EQ(connection.TransactionId(), transaction.Id());
            connection.Execute(kInsertPerson, {std::int64_t{++code}, std::string("Kátia")});
            // Thrown inside the try block, so the scope's destructor runs during unwinding, before
            // the handler. By the time the checks below run, the rollback must have happened.
            if (c.How == Ending::Exception) throw std::runtime_error("page failed");
            if (c.How == Ending::Commit) transaction.Commit();
            if (c.How == Ending::Rollback) transaction.Rollback();
            // The exception case never gets here, and the plain scope exit still holds its
            // transaction open, so just an explicit commit or rollback must already show it as
            // inactive.
            if (c.How != Ending::ScopeExit) {
                EXPECT_FALSE(transaction.Active());
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(connection.InTransaction());
        EXPECT_EQ(CountPeopleAsOtherUser(Database()) - before, c.RowsKept);
    }

    // These scopes are declared after the connection and so are destroyed before it, innermost
    // first. Their destructors need the connection to be alive still.
    Transaction outer(connection);
    Transaction inner(connection);
    EXPECT_NE(inner.Id(), outer.Id());
    Transaction chosen(connection, 77);
    EXPECT_EQ(chosen.Id(), 77);
    // The refused constructor must also leave the existing transaction 77 alone, since chosen
    // commits it in the next step.
    EXPECT_THROW(Transaction(connection, 77), DatabaseError) << "an id already active";
    chosen.Commit();
    EXPECT_THROW(chosen.Commit(), DatabaseError) << "committed twice";
    EXPECT_EQ(connection.TransactionId(), inner.Id());
}

TEST_P(DatabaseConnectionTest, AStatementRunsWhereItsCallerSaysWhateverTransactionIsCurrent) {
    const char* const countNew = "select count(*) from PESSOA where CODIGO >= 80";
    Connection connection;
    Connect(connection);
    // The first of two open scopes, so it is not the current one. That makes it possible to tell
    // "runs where the caller says" from "runs in the current transaction".
    Transaction unit(connection);
    Transaction current(connection);
    ASSERT_EQ(connection.TransactionId(), current.Id());

    // Given the transaction, the statement goes with it even while another one is current.
    const Executor inUnit(unit);
    inUnit.Execute(kInsertPerson, {std::int64_t{80}, std::string("Lia")});
    // Given the connection alone, it is committed at once and goes with neither.
    const Executor alone(connection);
    // Two transactions are open, yet an Executor built from the connection uses neither. This
    // differs from connection.Execute, which joins the current one.
    alone.Execute(kInsertPerson, {std::int64_t{81}, std::string("Mauro")});
    EXPECT_EQ(std::get<std::int64_t>(ReadAsOtherUser(Database(), countNew)), 1) << "only 81 is committed";
    EXPECT_EQ(std::get<std::int64_t>(unit.Execute(countNew).Rows.at(0).at(0)), 2) << "80 and the committed 81";
    // This transaction sees the committed 81 but not 80, which unit has not committed.
    EXPECT_EQ(std::get<std::int64_t>(current.Execute(countNew).Rows.at(0).at(0)), 1);

    // Read-only alone: it sees what is committed, and writes nothing.
    const Executor reader = Executor::ReadOnly(connection);
    EXPECT_EQ(std::get<std::int64_t>(reader.Execute(countNew).Rows.at(0).at(0)), 1);
    // The write must fail rather than move to a writable transaction, as a plain query does that
    // turns out to write. Row 82 is never stored.
    EXPECT_THROW(reader.Execute(kInsertPerson, {std::int64_t{82}, std::string("Rui")}), DatabaseError);

    // Takes row 80 with it. Row 81 was committed on its own and is still counted afterwards.
    unit.Rollback();
    current.Rollback();
    EXPECT_EQ(std::get<std::int64_t>(ReadAsOtherUser(Database(), countNew)), 1) << "81 stays";
    EXPECT_THROW(unit.Execute(countNew), DatabaseError) << "an ended transaction runs nothing";
}

TEST_P(DatabaseConnectionTest, WorkWaitingForACommitRunsOnlyOnceItIsCommitted) {
    enum class Ending { Commit, Rollback, ScopeExit, Close };
    struct Case {
        const char* Name;
        Ending How;
        // The hooks expected to run, in the order they were registered. An empty list means that
        // none may run.
        std::vector<std::string> Heard;
    };
    const Case cases[] = {{"commit", Ending::Commit, {"first", "second"}},
                          {"rollback", Ending::Rollback, {}},
                          {"scope exit", Ending::ScopeExit, {}},
                          {"connection closed", Ending::Close, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Connection connection;
        Connect(connection);
        std::vector<std::string> heard;
        {
            Transaction transaction(connection);
            // Started second, so it is the current transaction while the hooks are registered on
            // the first. Its commit must not set off hooks that belong to the other one.
            Transaction other(connection);
            transaction.AtCommit([&] { heard.push_back("first"); });
            // Sits between two good hooks to show that an exception neither escapes from Commit,
            // where the data is already committed, nor keeps the later hook from running.
            transaction.AtCommit([] { throw std::runtime_error("a faulty hook"); });
            Executor(transaction).AtCommit([&] { heard.push_back("second"); });
            other.Commit();
            EXPECT_TRUE(heard.empty()) << "another transaction's commit";
            if (c.How == Ending::Commit) transaction.Commit();
            if (c.How == Ending::Rollback) transaction.Rollback();
            if (c.How == Ending::Close) connection.Close();
        }
        // Checked after the block so that the scope exit case, which ends just with the
        // destructor, is covered as well.
        EXPECT_EQ(heard, c.Heard);
    }
    // Alone, nothing waits: the statement is committed already.
    Connection connection;
    bool ran = false;
    Executor(connection).AtCommit([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_P(DatabaseConnectionTest, RollbackHooksRunInReverseWhenTheirOwnTransactionRollsBack) {
    enum class Ending { Rollback, Commit, Close, ScopeExit };
    struct Case {
        const char* Name;
        Ending How;
        // What has been heard once the inner scope is over. The next field holds what is added
        // when the outer one ends. Hooks run newest first, so "second" comes before "first", the
        // order in which dependent steps have to be undone.
        std::vector<std::string> HeardAtTheEnd;
        std::vector<std::string> HeardWhenTheOuterEnds;
    };
    const Case cases[] = {
        {"rollback", Ending::Rollback, {"second", "first"}, {"outer"}},
        {"commit", Ending::Commit, {}, {"outer"}},
        {"close ends both", Ending::Close, {"second", "first", "outer"}, {}},
        {"scope exit", Ending::ScopeExit, {"second", "first"}, {"outer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Connection connection;
        Connect(connection);
        std::vector<std::string> heard;
        // There is no transaction whose rollback could trigger this hook, so it is dropped: its
        // text appears in no expected list.
        connection.AtRollback([&] { heard.push_back("registered outside any transaction"); });
        {
            Transaction outer(connection);
            connection.AtRollback([&] { heard.push_back("outer"); });
            {
                Transaction transaction(connection);
                // AtRollback on the connection attaches the hook to the transaction that is
                // current, here the inner one. The hook named "outer" was registered before the
                // inner scope began and belongs to the outer transaction.
                connection.AtRollback([&] { heard.push_back("first"); });
                connection.AtRollback([] { throw std::runtime_error("a faulty hook"); });
                connection.AtRollback([&] { heard.push_back("second"); });
                if (c.How == Ending::Rollback) transaction.Rollback();
                if (c.How == Ending::Commit) transaction.Commit();
                // Closing ends both transactions at once, the inner first, so all three texts are
                // heard here and the outer scope's destructor must add nothing.
                if (c.How == Ending::Close) connection.Close();
            }
            EXPECT_EQ(heard, c.HeardAtTheEnd);
            // Emptied so that the second check sees just what the end of the outer transaction
            // adds. In the commit case that is "outer", as committing the inner one does not
            // settle the outer one's fate.
            heard.clear();
        }
        EXPECT_EQ(heard, c.HeardWhenTheOuterEnds);
    }
}

TEST_P(DatabaseConnectionTest, LostConnectionEndsEveryTransactionRunsItsUndoThenTellsOnConnectionFailure) {
    Connection connection;
    Connect(connection);
    std::vector<std::string> heard;
    connection.OnConnectionFailure = [&](const DatabaseError& error) {
        heard.push_back(std::string("failure ") + std::string(ErrorKindName(error.Kind())));
        // By the time the callback runs, the transactions must have ended already, so that a
        // handler meets a connection in a settled state.
        EXPECT_FALSE(connection.InTransaction());
    };
    // Held by pointer so that the test can choose when its destructor runs: later, after a new
    // scope has taken over the same id.
    auto lost = std::make_unique<Transaction>(connection);
    connection.AtRollback([&] { heard.push_back("undo outer"); });
    connection.Execute(kInsertPerson, {std::int64_t{70}, std::string("Lúcia")});
    connection.StartTransaction(9);
    connection.AtRollback([&] { heard.push_back("undo 9"); });
    const Value attachment =
        connection.Execute("select current_connection from rdb$database").Rows.at(0).at(0);
    ExecuteAsOtherUser(Database(), "delete from mon$attachments where mon$attachment_id = ?", {attachment});

    // Transaction 9 is current, but the statement that discovers the loss names the other one.
    // Both must end all the same, as they shared the attachment.
    EXPECT_THROW(connection.ExecuteIn(lost->Id(), "select count(*) from PESSOA"), DatabaseError);
    // The undo hooks run from the newest transaction to the oldest, and the failure is announced
    // last.
    EXPECT_EQ(heard, (std::vector<std::string>{"undo 9", "undo outer", "failure ConnectionFailure"}));
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_FALSE(lost->Active());

    // The next access connects again; a new scope may reuse the lost one's id without the old scope
    // ending it.
    EXPECT_EQ(CountPeople(connection), 5);
    Transaction fresh(connection);
    EXPECT_EQ(fresh.Id(), lost->Id());
    // Destroying the lost scope must not roll back by id alone, since that id now belongs to fresh
    // and its transaction would be ended by mistake.
    lost.reset();
    EXPECT_TRUE(fresh.Active());
    // Neither the reconnect nor the old scope's destructor may run the undo hooks or the callback
    // again.
    EXPECT_EQ(heard.size(), 3u) << "told once";
}

TEST_P(DatabaseConnectionTest, WaitOnLocksEntryDecidesWhetherAConflictingUpdateWaits) {
    const char* const update = "update PESSOA set NOME = ? where CODIGO = 1";
    Connection holder;
    Connect(holder);
    // The row lock lasts as long as its transaction. Without an explicit one the update would be
    // committed at once and nobody would conflict with it.
    holder.StartTransaction(1);
    holder.Execute(update, {std::string("Bruno (primeiro)")});

    // Without waiting: the second writer fails at once with a lock conflict.
    Connection impatient;
    Connect(impatient, {"WaitOnLocks=False"});
    try {
        impatient.Execute(update, {std::string("Bruno (segundo)")});
        FAIL() << "the update did not conflict";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::UpdateConflict) << error.what();
        EXPECT_NE(error.GdsCode(), 0);
    }

    // Waiting: the second writer blocks until the first one ends, then succeeds.
    std::atomic<bool> holderEnded{false};
    Connection patient;
    Connect(patient, {"WaitOnLocks=True"});
    // Connects before the thread starts, so that the pause below is spent waiting for the lock and
    // not on logging in.
    patient.EnsureConnected();
    auto waiter = std::async(std::launch::async, [&] {
        // The flag is read straight after the update returns, so it tells whether the holder had
        // let go by then.
        const std::int64_t rows = patient.Execute(update, {std::string("Bruno (terceiro)")}).RowsAffected;
        return std::pair{rows, holderEnded.load()};
    });
    // Gives the other thread time to reach the lock. If the update did not wait, it would return
    // during this pause and read the flag as false.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Must be set before the rollback. The other way round, a waiter released by the rollback
    // could read the flag too early and the test would fail now and then.
    holderEnded = true;
    holder.Rollback(1);
    const auto [rows, endedFirst] = waiter.get();
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(endedFirst) << "the update returned before the lock was released";
    // The holder's "primeiro" was rolled back and the impatient writer never succeeded, so just
    // the waiting update is left.
    EXPECT_EQ(std::get<std::string>(ReadAsOtherUser(Database(), "select NOME from PESSOA where CODIGO = 1")),
              "Bruno (terceiro)");
}

TEST_P(DatabaseConnectionTest, ServerErrorsCarryTheServerMessageCodesAndKind) {
    struct Case {
        const char* Name;
        const char* Sql;
        std::vector<Value> Parameters;
        ErrorKind Kind;
        const char* MessagePart;
        int SqlCode;
    };
    const Case cases[] = {
        {"duplicate primary key",
         kInsertPerson,
         {std::int64_t{1}, std::string("Outro")},
         ErrorKind::UniqueViolation,
         "PRIMARY or UNIQUE KEY",
         -803},
        {"text too long",
         kInsertPerson,
         {std::int64_t{50}, std::string(41, 'x')},
         ErrorKind::TextTooLong,
         "string right truncation",
         -303},
        {"unknown table", "select * from NAO_EXISTE", {}, ErrorKind::Other, "NAO_EXISTE", -204},
    };
    Connection connection;
    Connect(connection);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            connection.Execute(c.Sql, c.Parameters);
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Kind(), c.Kind) << ErrorKindName(error.Kind());
            EXPECT_NE(std::string(error.what()).find(c.MessagePart), std::string::npos) << error.what();
            EXPECT_EQ(error.SqlCode(), c.SqlCode);
            EXPECT_GT(error.GdsCode(), 335544320L);
        }
        // An error about a statement is not an error of the connection: it stays open for the next
        // case.
        EXPECT_TRUE(connection.Connected());
    }
    // The failed inserts left nothing behind, and the same connection still answers.
    EXPECT_EQ(CountPeople(connection), 5);
}

TEST_P(DatabaseConnectionTest, StatementPastItsTimeLimitIsCancelledOnTheAttachmentAndTheConnectionGoesOn) {
    using namespace std::chrono_literals;
    const char* const update = "update PESSOA set NOME = ? where CODIGO = 1";
    Connection holder;
    Connect(holder);
    holder.StartTransaction(1);
    // Locks the row for as long as the cases run, so the updates below can end just by being
    // cancelled.
    holder.Execute(update, {std::string("Bruno (primeiro)")});

    struct Case {
        const char* Name;
        bool InTransaction;
        std::function<void(Connection&)> Run;
    };
    const std::vector<Case> cases = {
        {"a query that would run for hours", false,
         [](Connection& connection) {
             // Joins the table with itself four times without a condition, so the number of rows
             // to count grows with the fourth power of its size. Unlike the updates, this keeps
             // the server busy instead of waiting.
             connection.Execute("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d");
         }},
        {"an update waiting on a lock", false,
         [&](Connection& connection) { connection.Execute(update, {std::string("Bruno (segundo)")}); }},
        {"the same in an explicit transaction", true,
         [&](Connection& connection) { connection.Execute(update, {std::string("Bruno (terceiro)")}); }},
    };
    Connection connection;
    // Without waiting, the updates would fail at once as an update conflict and never reach the
    // time limit.
    Connect(connection, {"WaitOnLocks=True"});
    connection.SetStatementTimeout(300ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.InTransaction) connection.StartTransaction(2);
        const auto start = std::chrono::steady_clock::now();
        try {
            c.Run(connection);
            ADD_FAILURE() << "not cancelled";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::Timeout) << error.what();
            EXPECT_NE(error.GdsCode(), 0) << "the server's code stays";
            // The limit of 300 ms is shown in seconds, as 0.3 s.
            EXPECT_NE(std::string(error.what()).find("tempo limite de 0.3 s"), std::string::npos) << error.what();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the statement really used its time. The upper one shows that
        // the cancel took effect before the watchdog's grace period ran out.
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 300ms + internal::StatementWatchdog::kGrace) << "cancelled, not cut";
        // The attachment stays and serves the next statement, in the transaction too.
        EXPECT_TRUE(connection.Connected());
        // For the last case this runs inside transaction 2, which shows that a cancelled statement
        // does not end its transaction.
        EXPECT_EQ(CountPeople(connection), 5);
        if (c.InTransaction) connection.Rollback(2);
    }
    holder.Rollback(1);
    // Once the lock is free, the same update runs within the limit.
    EXPECT_EQ(connection.Execute(update, {std::string("Bruno")}).RowsAffected, 1);
}

TEST_P(DatabaseConnectionTest, MetricsCountStatementsByKindAndOutcomeWithTheirTimeAndTheWatchdogsCancels) {
    using namespace std::chrono_literals;
    // The order matters: the checks at the end address these series by position.
    const std::vector<std::string> series = {
        "database_statements_total{kind=\"query\",result=\"ok\"}",
        "database_statements_total{kind=\"query\",result=\"error\"}",
        "database_statements_total{kind=\"command\",result=\"ok\"}",
        "database_statements_total{kind=\"command\",result=\"error\"}",
        "database_statement_duration_seconds_count{kind=\"query\"}",
        "database_statement_duration_seconds_sum{kind=\"query\"}",
        "database_statement_timeouts_total",
        "database_connections_cut_total",
    };
    // The counters belong to the whole process and include what earlier tests did, so the test
    // compares two readings instead of looking at absolute values.
    const auto read = [&] {
        std::vector<double> values;
        for (const std::string& one : series) values.push_back(MetricValue(one));
        return values;
    };
    Connection connection;
    Connect(connection);
    // Connects before the first reading, so that whatever connecting adds to the counters is not
    // taken for this test's work.
    connection.EnsureConnected();
    const std::vector<double> before = read();

    // The comments in front must be skipped to recognise a query. The later statement that begins
    // with "with" counts as one too, which makes two successful queries.
    connection.Execute("  -- the people\n  /* all */ SELECT count(*) from PESSOA");
    connection.StartTransaction(1);
    // The one successful command. Starting and committing the transaction are not counted, or the
    // total for commands would be higher than 1.
    connection.Execute("update PESSOA set NOME = NOME where CODIGO = 1");
    connection.Execute("with T as (select 1 as N from rdb$database) select N from T");
    connection.Commit(1);
    const auto fails = [&](const char* sql) { EXPECT_THROW(connection.Execute(sql), DatabaseError) << sql; };
    fails("select * from TABELA_QUE_NAO_EXISTE");
    fails("insert into PESSOA (CODIGO, NOME) values (1, 'Repetido')");
    // Set just before the last statement, which is meant to run into it. It fails as a query, so
    // with the unknown table there are two failed queries.
    connection.SetStatementTimeout(300ms);
    fails("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d");

    std::vector<double> added = read();
    for (std::size_t index = 0; index < added.size(); ++index) added[index] -= before[index];
    // Adds the full metrics output to the message of a failed check, since a bare difference does
    // not tell which series was counted instead.
    SCOPED_TRACE(platform::metrics::Registry::Default().Render());
    EXPECT_EQ(added[0], 2) << "queries that ran";
    EXPECT_EQ(added[1], 2) << "queries that failed, the cancelled one among them";
    EXPECT_EQ(added[2], 1) << "commands that ran";
    EXPECT_EQ(added[3], 1) << "commands that failed";
    // Two successful and two failed queries: failures are timed as well.
    EXPECT_EQ(added[4], 4) << "queries timed";
    EXPECT_GE(added[5], 0.3) << "the cancelled query's time counts";
    EXPECT_EQ(added[6], 1) << "the watchdog's cancels";
    EXPECT_EQ(added[7], 0) << "no connection cut";
}

// Every bounded call registers with one watchdog thread and leaves it again; calls that end while that thread
// waits for their deadline must not leave it reading what they left behind (run under the sanitizers).
TEST_P(DatabaseConnectionTest, BoundedStatementsEndingOnManyThreadsWhileTheWatchdogWaits) {
    using namespace std::chrono_literals;
    constexpr int kThreads = 4;
    constexpr int kStatements = 200;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < kThreads; ++i) {
        connections.push_back(std::make_unique<Connection>());
        // Each thread gets a connection of its own, so what the threads share is the watchdog and
        // not a connection.
        Connect(*connections.back());
        // Deadlines far off and apart, so the watchdog sleeps on one that its owner then forgets.
        connections.back()->SetStatementTimeout(std::chrono::milliseconds(5000 + 100 * i));
    }
    // The threads just count their successes, and the result is checked once they have all ended:
    // 4 threads with 200 statements each make 800.
    std::atomic<int> counted{0};
    std::vector<std::thread> threads;
    for (auto& connection : connections)
        threads.emplace_back([&, c = connection.get()] {
            // The pointer c was copied into the lambda, because the loop's reference is gone once
            // the next thread is started. The connections themselves live until after the join.
            for (int i = 0; i < kStatements; ++i)
                if (CountPeople(*c) == 5) ++counted;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counted, kThreads * kStatements);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseConnectionTest,
                         ::testing::Values(Backend::Embedded, Backend::Server), BackendName);

TEST(DatabaseLoginEntriesTest, BadEntriesAreRefusedNamingTheEntryButNeverItsValue) {
    struct Case {
        const char* Entry;
        const char* MessagePart;
    };
    const Case cases[] = {
        {"Senha=segredo-123", "Senha"},
        {"ServerCharSet=UTF8", "ServerCharSet"},
        {"CommitRetain=True", "CommitRetain"},
        {"SQLDialect=2", "SQLDialect"},
        {"DriverName=Oracle", "DriverName"},
        {"WaitOnLocks=talvez", "WaitOnLocks"},
        {"Interbase TransIsolation=DirtyRead", "TransIsolation"},
        {"Database=", "Database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        Connection connection;
        connection.OnLogin = [&](std::vector<std::string>& params) {
            // Each bad entry follows otherwise usable ones, so it alone is the reason for the
            // refusal. The database file is not expected to exist, yet the error must be of kind
            // Usage, which means the entries are judged before anything is opened.
            params = {"DriverName=Interbase", "Database=/tmp/nao-existe.fdb", "Password=segredo-123",
                      c.Entry};
        };
        try {
            connection.EnsureConnected();
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::Usage);
            EXPECT_NE(std::string(error.what()).find(c.MessagePart), std::string::npos) << error.what();
            // The made-up password is present in every case and is itself the bad entry's value in
            // the first one. Error texts end up in logs, so it must not show up in them.
            EXPECT_EQ(std::string(error.what()).find("segredo"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(connection.Connected());
    }
}

/// A loopback socket that accepts connections at the TCP level but never answers: a server that hangs.
class SilentServer {
  public:
    SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // Zero-initialised, so the port is 0 and the system picks a free one. Parallel test runs
        // therefore do not compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Listening is enough for the kernel to complete incoming TCP handshakes. Nobody calls
        // accept or sends anything, so a client gets connected and then waits for a reply that
        // never comes.
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket_, 8) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        // Asks which port the system chose. It arrives in network byte order and is converted
        // before callers put it into a connection string.
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(socket_); }
    int Port() const { return port_; }

  private:
    int socket_;
    int port_ = 0;
};

TEST(DatabaseConnectTimeoutTest, ConnectToAServerThatNeverAnswersFailsWithTheDriversErrorInBoundedTime) {
    SilentServer server;
    Connection connection;
    connection.SetConnectTimeout(1);
    connection.OnLogin = [&](std::vector<std::string>& params) {
        params = {"DriverName=Interbase",
                  "Database=127.0.0.1/" + std::to_string(server.Port()) + ":/tmp/x.fdb", "User_Name=SYSDBA",
                  "Password=x"};
    };
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.EnsureConnected();
        FAIL() << "connected to a silent server";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::ConnectionFailure) << error.what();
        // A non-zero code shows that the error came from the database client and was not made up
        // by the wrapper.
        EXPECT_NE(error.GdsCode(), 0);
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    // Without the timeout the client waits for the server's answer indefinitely.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(connection.Connected());
}

/// A loopback port where nothing listens: a connect is refused at once.
class ClosedPort {
  public:
    // Binds without listening. That keeps the port reserved, so no other process can start a
    // server on it during the test, while connection attempts are refused.
    ClosedPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind on loopback");
        }
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(socket_); }
    int Port() const { return port_; }

  private:
    int socket_;
    int port_ = 0;
};

TEST(DatabaseConnectFailureTest, EveryConnectThatFailsForTheConnectionItselfIsToldToOnConnectionFailure) {
    // Has to outlive the loop, because closing its socket would free the port for others.
    ClosedPort port;
    struct Case {
        const char* Name;
        std::vector<std::string> Entries;
        ErrorKind Kind;
        // Multiplied by the attempt number below: with 1 the callback has been called once and
        // then twice, with 0 it stays silent. Wrong entries and a missing file are the caller's
        // problem, not a failure of the connection.
        int ToldPerAttempt;
    };
    const Case cases[] = {
        {"nothing listens",
         {"DriverName=Interbase", "Database=127.0.0.1/" + std::to_string(port.Port()) + ":/tmp/x.fdb",
          "User_Name=SYSDBA", "Password=x"},
         ErrorKind::ConnectionFailure,
         1},
        {"bad login entry",
         {"DriverName=Interbase", "Database=/tmp/x.fdb", "SQLDialect=2"},
         ErrorKind::Usage,
         0},
        {"no such database file",
         {"DriverName=Interbase",
          "Database=/tmp/database-tests-missing-" + std::to_string(::getpid()) + ".fdb", "User_Name=SYSDBA"},
         ErrorKind::Other,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Connection connection;
        connection.OnLogin = [&](std::vector<std::string>& params) { params = c.Entries; };
        int told = 0;
        connection.OnConnectionFailure = [&](const DatabaseError& error) {
            ++told;
            EXPECT_EQ(error.Kind(), ErrorKind::ConnectionFailure);
        };
        // A second attempt shows that the callback is called for each failure and not just for the
        // first.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                connection.EnsureConnected();
                ADD_FAILURE() << "connected";
            } catch (const DatabaseError& error) {
                EXPECT_EQ(error.Kind(), c.Kind) << error.what();
            }
            EXPECT_EQ(told, attempt * c.ToldPerAttempt);
        }
        EXPECT_FALSE(connection.Connected());
    }
}

}  // namespace
}  // namespace database::testing
