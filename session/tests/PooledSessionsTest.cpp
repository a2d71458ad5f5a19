// Sessions as the framework runs their requests, on few attachments of the site's pool.
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/CapturedLog.h"
#include "data/SiteConnection.h"
#include "data/UnitOfWork.h"
#include "database/DatabaseError.h"
#include "session/tests/SessionTestSite.h"

namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// The numbers are bound first because opening runs the query with the values it has by then.
void OpenGroups(TDM& dm) {
    dm.BindSiteNumbers(dm.CDSGrupos);
    dm.CDSGrupos.Open();
}

/// A new group in CDSGrupos, posted (rule 1 writes it where the data module's writes run).
void AddGroup(TDM& dm, const std::string& name) {
    dm.CDSGrupos.Append();
    dm.CDSGrupos.FieldByName("SISTEMA").SetAsInteger(6);
    dm.CDSGrupos.FieldByName("EMPRESA").SetAsInteger(1);
    dm.CDSGrupos.FieldByName("DESCRICAO").SetAsString(name);
    dm.CDSGrupos.Post();
}

// Asks the database itself rather than CDSGrupos, so it shows what is stored and not a session's
// unposted edit. Gives an empty text when the group does not exist.
std::string StoredGroupName(TDM& dm, int code) {
    const auto rows = dm.BD.ExecuteCommitted("select DESCRICAO from GRUPOS where SISTEMA=6 and EMPRESA=1 and CODIGO=?",
                                             {std::int64_t{code}})
                          .Rows;
    return rows.empty() ? std::string() : std::get<std::string>(rows.at(0).at(0));
}

std::int64_t GroupsNamed(TDM& dm, const std::string& name) {
    return std::get<std::int64_t>(
        dm.BD.ExecuteCommitted("select count(*) from GRUPOS where DESCRICAO=?", {name}).Rows.at(0).at(0));
}

// Interleaves an unposted edit in one session with a stored change to the same row in the other.
// With a single attachment, the rows and the edit must live in each session's data module, not in
// the attachment.
TEST(PooledSessionsTest, TwoSessionsTakingTurnsOnOneAttachmentEachKeepTheirRowsAndPendingChanges) {
    SessionTestSite site("AnexosBD=1\n");
    webform::Session& ana = site.NewSession();
    webform::Session& bia = site.NewSession();
    const auto pool = SiteAttachments();
    std::set<std::int64_t> attachments;
    const auto request = [&](webform::Session& session, const std::function<void(TDM&)>& action) {
        site.Request(session, [&](TDM& dm) {
            action(dm);
            // A set keeps each attachment number once, so a size of 1 at the end means that every
            // request ran on the same one.
            attachments.insert(SessionTestSite::AttachmentOf(dm));
        });
        EXPECT_EQ(pool->Count().lent, 0u) << "a session holds no attachment between requests";
    };

    // Ana edits the first group and leaves it unposted.
    request(ana, [](TDM& dm) {
        OpenGroups(dm);
        // A failed ASSERT leaves only this lambda, not the test: the requests after it still run
        // and may fail as a consequence.
        ASSERT_TRUE(dm.CDSGrupos.Locate("CODIGO", "1"));
        dm.CDSGrupos.Edit();
        dm.CDSGrupos.FieldByName("DESCRICAO").SetAsString("Empresas (Ana)");
    });
    // Bia changes the same group and stores it.
    request(bia, [](TDM& dm) {
        OpenGroups(dm);
        ASSERT_TRUE(dm.CDSGrupos.Locate("CODIGO", "1"));
        dm.CDSGrupos.Edit();
        dm.CDSGrupos.FieldByName("DESCRICAO").SetAsString("Empresas (Bia)");
        dm.CDSGrupos.Post();
        EXPECT_EQ(dm.CDSGrupos.ChangeCount(), 0);
    });
    // Ana's edit is as she left it; her post meets Bia's change, is refused, and her typed name waits in
    // the edit for another try over what is stored now.
    request(ana, [](TDM& dm) {
        EXPECT_EQ(dm.CDSGrupos.State(), database::DataSetState::Edit);
        EXPECT_EQ(dm.CDSGrupos.FieldByName("DESCRICAO").AsString(), "Empresas (Ana)");
        // The refused post does not throw. The dataset stays in Edit, and the refusal reaches the
        // user through the session's alerts, checked after the request.
        dm.CDSGrupos.Post();
        EXPECT_EQ(dm.CDSGrupos.State(), database::DataSetState::Edit);
    });
    EXPECT_EQ(ana.PendingAlerts(), Texts{"Erro ao realizar a gravação dos dados"});
    EXPECT_TRUE(bia.PendingAlerts().empty());

    // Each keeps her own rows, and Ana her edit, request after request.
    request(bia, [](TDM& dm) {
        EXPECT_EQ(dm.CDSGrupos.FieldByName("DESCRICAO").AsString(), "Empresas (Bia)");
        EXPECT_EQ(dm.CDSGrupos.ChangeCount(), 0);
        // Counts on the four groups that the test site's database starts with.
        EXPECT_EQ(dm.CDSGrupos.RecordCount(), 4);
    });
    request(ana, [](TDM& dm) {
        EXPECT_EQ(dm.CDSGrupos.State(), database::DataSetState::Edit);
        EXPECT_EQ(dm.CDSGrupos.FieldByName("DESCRICAO").AsString(), "Empresas (Ana)");
        // An open edit is not counted as a change until it is posted, so the count is 0 although
        // the state is Edit.
        EXPECT_EQ(dm.CDSGrupos.ChangeCount(), 0);
        EXPECT_EQ(StoredGroupName(dm, 1), "Empresas (Bia)");
    });
    EXPECT_EQ(attachments.size(), 1u) << "every request on the one attachment";
    EXPECT_EQ(pool->Count().idle, 1u);
}

TEST(PooledSessionsTest, AUnitOfWorkKeepsItsAttachmentToItselfUntilItCommits) {
    // The limit also bounds the wait for an attachment. Ten seconds leaves Bia's request waiting
    // well past the 300 ms checked below, instead of failing.
    SessionTestSite site("AnexosBD=1\nTempoLimiteConsultaBD=10\n");
    webform::Session& ana = site.NewSession();
    webform::Session& bia = site.NewSession();
    // The first promise tells the test that Ana's row is written and the attachment taken; the
    // second lets her commit. Starting Bia before the first could let her borrow the attachment
    // ahead of Ana.
    std::promise<void> written, commit;
    std::thread anaRequest([&] {
        site.Request(ana, [&](TDM& dm) {
            UnitOfWork work(dm);
            OpenGroups(dm);
            AddGroup(dm, "Nova");
            written.set_value();
            commit.get_future().wait();
            work.Commit();
        });
    });
    written.get_future().wait();
    // Bia's request waits for the one attachment: she never sees Ana's work before it is committed.
    auto seen = std::async(std::launch::async,
                           [&] { return site.Request(bia, [](TDM& dm) { return GroupsNamed(dm, "Nova"); }); });
    // An ASSERT would be wrong here: returning now would destroy a thread not yet joined, which
    // ends the whole program.
    EXPECT_EQ(seen.wait_for(300ms), std::future_status::timeout);
    // Has to come before the join, because Ana's thread waits for this and would otherwise never
    // finish.
    commit.set_value();
    anaRequest.join();
    EXPECT_EQ(seen.get(), 1);
}

TEST(PooledSessionsTest, AUnitOfWorkLeftOpenAtTheEndOfItsRequestIsRolledBackAndLogged) {
    SessionTestSite site("AnexosBD=1\n");
    webform::Session& ana = site.NewSession();
    platform::log::testing::CapturedLog log;
    // Declared outside the request so that the unit outlives it; inside the lambda, its destructor
    // would end it before the request was over.
    std::unique_ptr<UnitOfWork> forgotten;
    site.Request(ana, [&](TDM& dm) {
        OpenGroups(dm);
        forgotten = std::make_unique<UnitOfWork>(dm);
        AddGroup(dm, "Esquecida");
        EXPECT_EQ(dm.CDSGrupos.ChangeCount(), 0) << "applied in the unit of work";
    });
    EXPECT_TRUE(log.Contains("unidade de trabalho ficou aberta ao fim do pedido")) << log.Text();
    EXPECT_EQ(SiteAttachments()->Count().lent, 0u);
    site.Request(ana, [&](TDM& dm) {
        EXPECT_FALSE(dm.BD.InTransaction());
        // The rollback undid the write that had brought the count to 0, so the new group is a
        // change still to be applied.
        EXPECT_EQ(dm.CDSGrupos.ChangeCount(), 1) << "pending again, as after any rollback";
        EXPECT_EQ(GroupsNamed(dm, "Esquecida"), 0);
        // A late Commit must fail loudly: its transaction has already been rolled back, and
        // returning normally would suggest that the row was stored.
        EXPECT_THROW(forgotten->Commit(), database::DatabaseError);
        forgotten.reset();
    });
}

// Ana's request holds the only attachment while Bia's asks for it twice: the first try waits out
// the limit, the second fails at once, and the error then reaches her as an alert.
TEST(PooledSessionsTest, ARequestThatWaitsPastTheStatementLimitForAnAttachmentGetsTheSitesDatabaseMessage) {
    SessionTestSite site("AnexosBD=1\nTempoLimiteConsultaBD=1\n");
    webform::Session& ana = site.NewSession();
    webform::Session& bia = site.NewSession();
    std::promise<void> holding, release;
    std::thread anaRequest([&] {
        site.Request(ana, [&](TDM& dm) {
            // Called for its effect: asking for the attachment's number makes the data module
            // borrow it, which leaves the pool with nothing to lend.
            SessionTestSite::AttachmentOf(dm);
            holding.set_value();
            release.get_future().wait();
        });
    });
    holding.get_future().wait();

    const auto start = std::chrono::steady_clock::now();
    site.RequestShowingErrors(bia, [&](TDM& dm) {
        try {
            SessionTestSite::AttachmentOf(dm);
            ADD_FAILURE() << "borrowed from a full pool";
        } catch (const database::DatabaseError&) {
            const auto waited = std::chrono::steady_clock::now() - start;
            EXPECT_GE(waited, 1s);
            // The limit is one second; the two seconds above it leave room for a slow machine.
            EXPECT_LT(waited, 3s);
        }
        // Within the same request the database is not waited for again.
        const auto again = std::chrono::steady_clock::now();
        try {
            SessionTestSite::AttachmentOf(dm);
        } catch (const database::DatabaseError&) {
            EXPECT_LT(std::chrono::steady_clock::now() - again, 200ms);
            // Passed on so that RequestShowingErrors turns it into the alert expected below. Were
            // the second try to succeed, no alert would appear and that check would fail.
            throw;
        }
    });
    EXPECT_EQ(bia.PendingAlerts(), Texts{kUnreachable});
    // Ana's thread waits for this, so it must come before the join.
    release.set_value();
    anaRequest.join();

    // The next request borrows the attachment Ana's request gave back.
    site.Request(bia, [](TDM& dm) { EXPECT_NO_THROW(SessionTestSite::AttachmentOf(dm)); });
}

TEST(PooledSessionsTest, AStatementPastItsLimitIsCancelledOnTheBorrowedAttachmentWhichTheNextSessionGets) {
    SessionTestSite site("AnexosBD=1\nTempoLimiteConsultaBD=1\n");
    webform::Session& ana = site.NewSession();
    webform::Session& bia = site.NewSession();
    std::int64_t attachment = 0;
    site.RequestShowingErrors(ana, [&](TDM& dm) {
        attachment = SessionTestSite::AttachmentOf(dm);
        // Joins a system table to itself four times without a condition, so the rows to count grow
        // with the fourth power of its size: 100 rows would already make 100,000,000. That keeps
        // the server busy past the one-second limit.
        dm.BD.ExecuteCommitted("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d");
    });
    EXPECT_EQ(ana.PendingAlerts(), Texts{"O banco de dados não respondeu a tempo: a operação foi cancelada. Tente "
                                         "novamente em alguns instantes."});
    // The same number shows that the cancelled statement did not cost the attachment: it went back
    // to the pool and was lent again, rather than replaced by a new one.
    site.Request(bia, [&](TDM& dm) { EXPECT_EQ(SessionTestSite::AttachmentOf(dm), attachment); });
}

}  // namespace
