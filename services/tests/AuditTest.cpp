/*
 * Checks that an audit entry shares the fate of the change it records. The same update and entry
 * run once rolled back and once committed, and each time the product, the audit table and the log
 * must agree.
 */
#include <gtest/gtest.h>

#include "common/testing/CapturedLog.h"
#include "data/UnitOfWork.h"
#include "services/Audit.h"
#include "session/TUserSession.h"
#include "tests/support/SessionTestFixture.h"

namespace {

using AuditTest = SessionTestFixture;
using platform::log::testing::CapturedLog;

// What the products pages do: the change and its entry in one unit of work.
TEST_F(AuditTest, AnEntryStandsOrFallsWithItsChangeAndIsLoggedOnceCommitted) {
    TUserSession& user = TUserSession::Current();
    // RecordAudit is not told who acts: the user, login and address expected in the entry below
    // are those of this session.
    user.CodigoUsuario = 1;
    user.LoginUsuario = "ADMIN";
    session->SetStartAddress("192.0.2.7");
    Execute(
        "insert into CERT_PRODUTOS (CODIGO, EMPRESA, NOME, AUTORIZADO1) values (91, 400, 'Prontuário', '0')");
    // The rollback comes first because it must leave no trace; after the committed pass, its
    // counts would find that pass's rows.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        CapturedLog log;
        {
            // Leaving this block without Commit rolls the work back, so the checks after it see
            // the final state.
            UnitOfWork work(DM());
            work.Transaction().Execute("update CERT_PRODUTOS set AUTORIZADO1='1' where CODIGO=91");
            RecordAudit(work.Transaction(), AuditKind::PublicationAuthorised,
                        AuditObject("produto", 91, "Prontuário"), "AUTORIZADO1: 0", "AUTORIZADO1: 1");
            EXPECT_FALSE(log.Contains("auditoria:"));
            if (commit) work.Commit();
        }
        EXPECT_EQ(Scalar("select count(*) from CERT_PRODUTOS where CODIGO=91 and AUTORIZADO1='1'"),
                  commit ? 1 : 0);
        EXPECT_EQ(
            Scalar(
                "select count(*) from AUDITORIA where USUARIO=1 and LOGIN='ADMIN' and ENDERECO='192.0.2.7' "
                "and TIPO='PUBLICACAO_AUTORIZADA' and OBJETO='produto 91 (Prontuário)' and "
                "ANTES='AUTORIZADO1: 0' and DEPOIS='AUTORIZADO1: 1' and MOMENTO is not null"),
            commit ? 1 : 0);
        EXPECT_EQ(
            log.Contains("auditoria: PUBLICACAO_AUTORIZADA, produto 91 (Prontuário), por ADMIN de 192.0.2.7"),
            commit);
    }
}

}  // namespace
