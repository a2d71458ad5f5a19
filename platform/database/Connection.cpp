#include "database/Connection.h"

#include <firebird/Interface.h>

#include "database/DatabaseError.h"
#include "database/internal/FirebirdHandle.h"
#include "database/internal/FirebirdStatus.h"
#include "database/internal/Latin1.h"
#include "database/internal/LoginSettings.h"
#include "database/internal/StatementExecutor.h"

namespace database {

using internal::FirebirdHandle;

struct Connection::Session {
    internal::LoginSettings Settings;
    internal::StatusWrapper Status;
    FirebirdHandle<Firebird::IAttachment> Attachment;
    // Declared after the attachment: destroyed (rolled back) before it detaches.
    FirebirdHandle<Firebird::ITransaction> ExplicitTransaction;

    FirebirdHandle<Firebird::ITransaction> Begin() {
        FirebirdHandle<Firebird::IXpbBuilder> tpb(internal::Master()->getUtilInterface()->getXpbBuilder(
            &Status, Firebird::IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&Status, isc_tpb_write);
        tpb->insertTag(&Status, Settings.WaitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        switch (Settings.TransactionIsolation) {
            case internal::Isolation::ReadCommitted:
                tpb->insertTag(&Status, isc_tpb_read_committed);
                tpb->insertTag(&Status, isc_tpb_rec_version);
                break;
            case internal::Isolation::Snapshot:
                tpb->insertTag(&Status, isc_tpb_concurrency);
                break;
            case internal::Isolation::Serializable:
                tpb->insertTag(&Status, isc_tpb_consistency);
                break;
        }
        return FirebirdHandle<Firebird::ITransaction>(
            Attachment->startTransaction(&Status, tpb->getBufferLength(&Status), tpb->getBuffer(&Status)));
    }

    StatementResult Run(Firebird::ITransaction* transaction, const std::string& sql,
                        const std::vector<Value>& parameters) {
        internal::StatementExecutor executor(Attachment.Get(), transaction, Status, Settings.Dialect,
                                             Settings.TrimChar);
        return executor.Run(sql, parameters);
    }
};

Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

bool Connection::Connected() const {
    return session_ != nullptr;
}

void Connection::Close() {
    session_.reset();
}

std::unique_ptr<Connection::Session> Connection::Attach(bool create, ForcedWrites forcedWrites) {
    std::vector<std::string> entries = params_;
    if (OnLogin) OnLogin(entries);
    auto session = std::make_unique<Session>();
    session->Settings = internal::ParseLoginSettings(entries);
    const internal::LoginSettings& settings = session->Settings;
    internal::StatusWrapper& status = session->Status;

    FirebirdHandle<Firebird::IXpbBuilder> dpb(internal::Master()->getUtilInterface()->getXpbBuilder(
        &status, Firebird::IXpbBuilder::DPB, nullptr, 0));
    if (!settings.UserName.empty()) dpb->insertString(&status, isc_dpb_user_name, settings.UserName.c_str());
    if (!settings.Password.empty()) dpb->insertString(&status, isc_dpb_password, settings.Password.c_str());
    dpb->insertString(&status, isc_dpb_lc_ctype, settings.CharacterSet.c_str());
    dpb->insertInt(&status, isc_dpb_sql_dialect, settings.Dialect);
    if (connectTimeout_ > 0) dpb->insertInt(&status, isc_dpb_connect_timeout, connectTimeout_);
    // The location alone decides embedded or server: no fallback from one provider to the other.
    dpb->insertString(&status, isc_dpb_config, settings.Remote ? "Providers=Remote" : "Providers=Engine12");
    if (create) {
        dpb->insertString(&status, isc_dpb_set_db_charset, "ISO8859_1");
        dpb->insertInt(&status, isc_dpb_force_write, forcedWrites == ForcedWrites::On ? 1 : 0);
    }
    const std::string location = internal::Utf8ToLatin1(settings.Database);
    Firebird::IProvider* provider = internal::Master()->getDispatcher();
    try {
        Firebird::IAttachment* attachment =
            create ? provider->createDatabase(&status, location.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status))
                   : provider->attachDatabase(&status, location.c_str(), dpb->getBufferLength(&status),
                                              dpb->getBuffer(&status));
        session->Attachment = FirebirdHandle<Firebird::IAttachment>(attachment);
    } catch (...) {
        provider->release();
        throw;
    }
    provider->release();
    return session;
}

void Connection::EnsureConnected() {
    if (session_) return;
    session_ = Attach(false, ForcedWrites::On);
}

void Connection::CreateDatabase(ForcedWrites forcedWrites) {
    Close();
    session_ = Attach(true, forcedWrites);
}

void Connection::DropDatabase() {
    EnsureConnected();
    session_->ExplicitTransaction.Reset();
    session_->Attachment->dropDatabase(&session_->Status);
    session_->Attachment.Forget();
    session_.reset();
}

void Connection::DropSessionAfter(const DatabaseError& error) {
    if (error.Kind() == ErrorKind::ConnectionFailure) session_.reset();
}

void Connection::StartTransaction(int id) {
    EnsureConnected();
    if (session_->ExplicitTransaction) {
        throw DatabaseError(ErrorKind::Usage, "Já existe uma transação ativa nesta conexão.");
    }
    try {
        session_->ExplicitTransaction = session_->Begin();
        transactionId_ = id;
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

void Connection::Commit() {
    if (!InTransaction()) throw DatabaseError(ErrorKind::Usage, "Não há transação ativa para confirmar.");
    try {
        session_->ExplicitTransaction->commit(&session_->Status);
        session_->ExplicitTransaction.Forget();
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

void Connection::Rollback() {
    if (!InTransaction()) return;
    try {
        session_->ExplicitTransaction->rollback(&session_->Status);
        session_->ExplicitTransaction.Forget();
    } catch (const DatabaseError& error) {
        session_->ExplicitTransaction.Reset();
        DropSessionAfter(error);
        throw;
    }
}

bool Connection::InTransaction() const {
    return session_ && session_->ExplicitTransaction;
}

StatementResult Connection::Execute(const std::string& sql, const std::vector<Value>& parameters) {
    EnsureConnected();
    const std::string encodedSql = internal::Utf8ToLatin1(sql);
    try {
        if (session_->ExplicitTransaction) {
            return session_->Run(session_->ExplicitTransaction.Get(), encodedSql, parameters);
        }
        FirebirdHandle<Firebird::ITransaction> transaction = session_->Begin();
        StatementResult result = session_->Run(transaction.Get(), encodedSql, parameters);
        transaction->commit(&session_->Status);
        transaction.Forget();
        return result;
    } catch (const DatabaseError& error) {
        DropSessionAfter(error);
        throw;
    }
}

}  // namespace database
