#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/SiteConfiguration.h"
#include "data/UnitOfWork.h"
#include "services/MailOutbox.h"
#include "tests/support/SessionTestFixture.h"
#include "tests/support/SmtpPeer.h"

namespace {

using MailOutboxTest = SessionTestFixture;

const OutgoingMail kMail{"TEXTO",    "Certificação TAVO-KEM", "Clínica", "contato@clinica.com.br", "",
                         "Cadastro", {"A(o) Clínica,"}};

TEST_F(MailOutboxTest, AMailQueuedInAUnitOfWorkGoesOnlyWithItsCommit) {
    struct Case {
        const char* name;
        bool inTheUnit;
        bool commit;
        std::int64_t queued;
    };
    const std::vector<Case> cases = {
        {"in the unit, committed", true, true, 1},
        {"in the unit, rolled back", true, false, 0},
        // Given the connection alone, the mail is queued at once, whatever becomes of the unit.
        {"alone beside a unit that rolls back", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Execute("delete from FILA_EMAIL");
        {
            UnitOfWork work(DM());
            if (c.inTheUnit)
                MailOutbox::Enqueue(work.Transaction(), kMail);
            else
                MailOutbox::Enqueue(DM().BD, kMail);
            if (c.commit) work.Commit();
        }
        EXPECT_EQ(Scalar("select count(*) from FILA_EMAIL where ASSUNTO='Cadastro' and SITUACAO='P'"),
                  c.queued);
    }
}

TEST_F(MailOutboxTest, TwoOutboxesOnOneDatabaseSendEachMailOnce) {
    using namespace std::chrono_literals;
    test_support::SmtpPeer peer;
    WriteConfiguration("smtp=127.0.0.1:" + std::to_string(peer.Port()) + "\nEmailPrincipal=certificacao@localhost\n");
    SiteConfiguration::Load();
    // Queued before either runs: both find every mail due at their first look, as two hosts do after a
    // restart.
    constexpr int kMails = 40;
    for (int number = 0; number < kMails; ++number) {
        OutgoingMail mail = kMail;
        mail.assunto = "Cadastro " + std::to_string(number);
        MailOutbox::Enqueue(DM().BD, mail);
    }
    {
        // Each borrows attachments of its own, as the outboxes of two hosts do.
        MailOutbox first;
        MailOutbox second;
        first.Start();
        second.Start();
        ASSERT_TRUE(peer.WaitForMessages(kMails, 60s));
        for (auto waited = 0ms; Scalar("select count(*) from FILA_EMAIL") > 0 && waited < 10s; waited += 50ms)
            std::this_thread::sleep_for(50ms);
        // A mail sent twice would come in meanwhile.
        std::this_thread::sleep_for(500ms);
    }
    std::map<std::string, int> received;
    for (const auto& message : peer.Messages()) ++received[message.subject];
    EXPECT_EQ(received.size(), static_cast<std::size_t>(kMails));
    for (const auto& [subject, count] : received) EXPECT_EQ(count, 1) << subject;
    EXPECT_EQ(Scalar("select count(*) from FILA_EMAIL"), 0);
}

}  // namespace
