#include <gtest/gtest.h>

#include "data/UnitOfWork.h"
#include "services/MailOutbox.h"
#include "tests/support/SessionTestFixture.h"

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

}  // namespace
