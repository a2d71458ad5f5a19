/*
 * Tests how connections borrow attachments from a shared pool and give them back, against a live
 * database on each backend. A test creates a pool of a chosen capacity, runs statements through
 * borrowers, and compares attachment numbers to see whether one was reused or replaced. The pool's
 * own counts are checked against the attachments the server reports to a separate user. A
 * connection borrows at its first access and gives back on Close, after which it can borrow again.
 */
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "database/AttachmentPool.h"
#include "database/Connection.h"
#include "database/DatabaseError.h"
#include "database/Transaction.h"

namespace database::testing {
namespace {

using namespace std::chrono_literals;

// Table rdb$database has exactly one row, so the query returns a single number that identifies the
// attachment it runs on.
const char* const kThisAttachment = "select current_connection from rdb$database";

class DatabaseAttachmentPoolTest : public DatabaseFixture {
  protected:
    /// A connection that borrows from pool, logging in to the test's database (with extra entries).
    std::unique_ptr<Connection> Borrower(const std::shared_ptr<AttachmentPool>& pool,
                                         std::vector<std::string> extra = {}) {
        // Setting the login entries and the pool borrows nothing yet; the first statement does, as
        // the first test checks.
        auto connection = std::make_unique<Connection>();
        Connect(*connection, std::move(extra));
        connection->UsePool(pool);
        return connection;
    }

    // Runs a statement, so calling it on a connection that holds no attachment also borrows one.
    // Several tests use it for just that.
    static std::int64_t AttachmentOf(Connection& connection) {
        return std::get<std::int64_t>(connection.Execute(kThisAttachment).Rows.at(0).at(0));
    }

    std::int64_t Attachments() {
        // Leaves out the connection doing the counting and the server's system attachments, so the
        // result can be compared directly with the pool's size.
        return std::get<std::int64_t>(ReadAsOtherUser(
            Database(), "select count(*) from mon$attachments where mon$attachment_id <> current_connection "
                        "and mon$system_flag = 0"));
    }

    void Kill(std::int64_t attachment) {
        // Deleting a row of mon$attachments makes the server end that attachment, which breaks it
        // without the pool being told.
        ExecuteAsOtherUser(Database(), "delete from mon$attachments where mon$attachment_id = ?", {attachment});
    }
};

TEST_P(DatabaseAttachmentPoolTest, AnAttachmentGivenBackServesTheNextConnectionWithItsStatementsPrepared) {
    auto pool = std::make_shared<AttachmentPool>(2);
    const char* const people = "select count(*) from PESSOA where CODIGO > ?";
    auto first = Borrower(pool);
    EXPECT_FALSE(first->Connected()) << "nothing is borrowed before the first access";
    EXPECT_EQ(first->Execute(people, {std::int64_t{0}}).Rows.at(0).at(0), Value(std::int64_t{5}));
    const std::int64_t attachment = AttachmentOf(*first);
    EXPECT_EQ(pool->Count().lent, 1u);
    first->Close();
    EXPECT_FALSE(first->Connected());
    EXPECT_EQ(pool->Count().idle, 1u);
    EXPECT_EQ(pool->Count().lent, 0u);

    // Same pool and same login entries, so the idle attachment is expected back instead of a new
    // one, although the capacity of 2 has room for it.
    auto second = Borrower(pool);
    EXPECT_EQ(AttachmentOf(*second), attachment);
    // The first connection's statement is still prepared on the attachment, ready for the next run.
    EXPECT_EQ(second->Execute("select count(*) from mon$statements where mon$attachment_id = current_connection "
                              "and mon$sql_text starting with ?",
                              {std::string(people)})
                  .Rows.at(0)
                  .at(0),
              Value(std::int64_t{1}));
    // Running the same text with another parameter shows that the prepared statement takes new
    // values: above 0 there are five rows, above 3 only two.
    EXPECT_EQ(second->Execute(people, {std::int64_t{3}}).Rows.at(0).at(0), Value(std::int64_t{2}));
    // The first connection borrows again at its next access: another attachment, the first being lent.
    EXPECT_NE(AttachmentOf(*first), attachment);
    EXPECT_EQ(pool->Count().lent, 2u);
    EXPECT_EQ(Attachments(), 2);
}

TEST_P(DatabaseAttachmentPoolTest, GivingTheAttachmentBackEndsTheConnectionsTransactions) {
    // With a capacity of 1 the next borrower must get this same attachment, so a transaction left
    // open on it would show.
    auto pool = std::make_shared<AttachmentPool>(1);
    auto connection = Borrower(pool);
    connection->StartTransaction(7);
    connection->Execute("insert into PESSOA (CODIGO, NOME) values (60, 'Pendente')");
    bool undone = false;
    // The callback proves that Close rolled back; the count of 0 read by the next borrower shows
    // that the insert did not survive.
    connection->AtRollback([&] { undone = true; });
    connection->Close();
    EXPECT_TRUE(undone);
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_EQ(pool->Count().idle, 1u);

    auto next = Borrower(pool);
    EXPECT_FALSE(next->InTransaction());
    EXPECT_EQ(next->Execute("select count(*) from PESSOA where CODIGO = 60").Rows.at(0).at(0),
              Value(std::int64_t{0}));
}

TEST_P(DatabaseAttachmentPoolTest, ABorrowerWaitsForAFullPoolUpToItsTimeLimitThenFailsAsAConnectionFailure) {
    auto pool = std::make_shared<AttachmentPool>(1);
    auto holder = Borrower(pool);
    const std::int64_t attachment = AttachmentOf(*holder);

    auto waiter = Borrower(pool);
    // The statement timeout also limits the wait for an attachment, so a short one makes the
    // refusal quick to test.
    waiter->SetStatementTimeout(300ms);
    int told = 0;
    waiter->OnConnectionFailure = [&](const DatabaseError&) { ++told; };
    const auto start = std::chrono::steady_clock::now();
    try {
        waiter->EnsureConnected();
        ADD_FAILURE() << "borrowed from a full pool";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::ConnectionFailure) << error.what();
        EXPECT_EQ(error.GdsCode(), 0) << "the pool's own, not the server's";
        EXPECT_NE(std::string(error.what()).find("tempo limite de 0.3 s"), std::string::npos) << error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound proves that the borrower really waited for its limit; the upper one leaves
    // room for a slow machine but still catches a wait that ignores it.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(waiter->Connected());
    EXPECT_EQ(Attachments(), 1) << "no attachment beyond the pool's size";

    // Given back while another waits: the waiter gets it.
    waiter->SetStatementTimeout(10s);
    // Borrowing blocks, so it runs on another thread. This thread must leave waiter alone until
    // get() returns.
    auto borrowed = std::async(std::launch::async, [&] { return AttachmentOf(*waiter); });
    // Gives the other thread time to reach the full pool. Its future must still be pending
    // afterwards, or the borrower did not wait for holder to close.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(borrowed.wait_for(0s), std::future_status::timeout) << "did not wait";
    holder->Close();
    EXPECT_EQ(borrowed.get(), attachment);
}

TEST_P(DatabaseAttachmentPoolTest, ABrokenAttachmentIsDroppedAndReplacedNeverLentAgain) {
    auto pool = std::make_shared<AttachmentPool>(2);
    // Broken while lent: the statement fails, the attachment is not given back.
    auto lent = Borrower(pool);
    const std::int64_t first = AttachmentOf(*lent);
    Kill(first);
    try {
        lent->Execute("select count(*) from PESSOA");
        ADD_FAILURE() << "the killed attachment still answered";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::ConnectionFailure) << error.what();
    }
    EXPECT_FALSE(lent->Connected());
    EXPECT_EQ(pool->Count().idle + pool->Count().lent, 0u);

    // Broken while idle (as a server restart leaves them): found out before it is lent, and replaced.
    const std::int64_t second = AttachmentOf(*lent);
    EXPECT_NE(second, first);
    lent->Close();
    Kill(second);
    // The attachment must stay idle for longer than kTrustedIdle before the next borrower comes,
    // as the test expects the pool to notice the break before lending it.
    std::this_thread::sleep_for(AttachmentPool::kTrustedIdle + 100ms);
    auto next = Borrower(pool);
    EXPECT_EQ(next->Execute("select count(*) from PESSOA").Rows.at(0).at(0), Value(std::int64_t{5}));
    const std::int64_t third = AttachmentOf(*next);
    EXPECT_NE(third, second);
    EXPECT_EQ(pool->Count().lent, 1u);
    EXPECT_EQ(pool->Count().idle, 0u);
    EXPECT_EQ(Attachments(), 1);
}

TEST_P(DatabaseAttachmentPoolTest, IdleAttachmentsOfOtherLoginEntriesAreClosedWhenABorrowerMeetsThem) {
    // The capacity of 2 leaves room for both attachments, so the idle count of 0 below shows that
    // the first was closed for its different entries and not for lack of space.
    auto pool = std::make_shared<AttachmentPool>(2);
    auto plain = Borrower(pool);
    const std::int64_t attachment = AttachmentOf(*plain);
    plain->Close();
    // Other entries: another database, another user, or settings the statements depend on.
    auto trimming = Borrower(pool, {"Trim Char=True"});
    EXPECT_NE(AttachmentOf(*trimming), attachment);
    // Getting "BR" without trailing blanks shows that the extra entry is in force on the new
    // attachment.
    EXPECT_EQ(trimming->Execute("select SIGLA from PESSOA where CODIGO = 1").Rows.at(0).at(0),
              Value(std::string("BR")));
    EXPECT_EQ(pool->Count().idle, 0u);
    EXPECT_EQ(Attachments(), 1);
}

TEST_P(DatabaseAttachmentPoolTest, TheWatchdogCancelsAStatementOnABorrowedAttachmentWhichThenServesOn) {
    auto pool = std::make_shared<AttachmentPool>(1);
    auto connection = Borrower(pool);
    connection->SetStatementTimeout(300ms);
    const std::int64_t attachment = AttachmentOf(*connection);
    // Joins a table with itself four times without a condition, so the rows multiply: 200 types
    // would already give 1.6 billion combinations, far more than 300 ms allows.
    const char* const endless = "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d";
    // The second round runs on the attachment that was cancelled in the first, showing that it
    // still works and can be cancelled again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        try {
            connection->Execute(endless);
            ADD_FAILURE() << "not cancelled";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::Timeout) << error.what();
        }
        // Cancelled, not cut: the attachment stays and goes back to the pool for the next borrower.
        EXPECT_TRUE(connection->Connected());
        connection->Close();
        EXPECT_EQ(AttachmentOf(*connection), attachment);
    }
}

TEST_P(DatabaseAttachmentPoolTest, ADefinitionRunInTheProcessReachesTheStatementsPreparedOnIdleAttachments) {
    auto pool = std::make_shared<AttachmentPool>(1);
    auto connection = Borrower(pool);
    const char* const insert = "insert into PESSOA (CODIGO, NOME) values (?, 'Digitado')";
    // Closing after the insert leaves the attachment idle with its statement prepared, so a
    // definition run between two calls meets it in that state. The name is read back through
    // another user, which sees only committed rows.
    const auto inserted = [&](std::int64_t code) {
        connection->Execute(insert, {code});
        connection->Close();
        return std::get<std::string>(ReadAsOtherUser(Database(), "select NOME from PESSOA where CODIGO = ?", {code}));
    };
    EXPECT_EQ(inserted(70), "Digitado");
    ExecuteAsOtherUser(Database(), "create trigger MUDA_NOME for PESSOA before insert as begin new.NOME = 'Mudado'; end");
    // The insert text has not changed, so a statement still using its old preparation would skip
    // the trigger and store "Digitado". Dropping the trigger then tests the opposite change.
    EXPECT_EQ(inserted(71), "Mudado");
    ExecuteAsOtherUser(Database(), "drop trigger MUDA_NOME");
    EXPECT_EQ(inserted(72), "Digitado");
}

TEST_P(DatabaseAttachmentPoolTest, AttachmentsBeyondALoweredCapacityAreDetachedWhenGivenBack) {
    auto pool = std::make_shared<AttachmentPool>(2);
    auto first = Borrower(pool);
    auto second = Borrower(pool);
    AttachmentOf(*first);
    AttachmentOf(*second);
    // Lowered while both attachments are lent. The surplus one goes only when it is given back,
    // which is why the counts are checked after both closes.
    pool->SetCapacity(1);
    first->Close();
    second->Close();
    EXPECT_EQ(pool->Count().idle, 1u);
    EXPECT_EQ(Attachments(), 1);
    pool->CloseIdle();
    EXPECT_EQ(Attachments(), 0);
}

// Runs each test once per backend, with BackendName supplying the suffix that tells the two runs
// apart.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseAttachmentPoolTest, ::testing::Values(Backend::Embedded, Backend::Server),
                         BackendName);

}  // namespace
}  // namespace database::testing
