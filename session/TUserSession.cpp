/*
 * Keeps one visitor's state between requests and links it with the data module. CurrentDM makes
 * the module at first use and gives it callbacks into the session; the request hooks pass the
 * start, end and rest of requests on to it once it exists. A refusal comes back through those
 * callbacks to Refused, which reports it and, for a taken login, also leaves a flag that
 * TakeRefusedAccount reads and clears.
 */
#include "session/TUserSession.h"

#include <algorithm>

#include "core/SiteErrors.h"
#include "data/SiteConnection.h"
#include "data/TDM.h"
#include "webform/Session.h"

namespace {

// The value MensagemPendente holds once a new account's login was taken; the users page learns
// of the refusal from TakeRefusedAccount.
const char* const kErroGravacao = "ERRO GRAVAÇÃO";

}  // namespace

TUserSession::TUserSession() = default;

// Defined here because destroying the unique_ptr needs the whole TDM type, which the header only
// declares.
TUserSession::~TUserSession() = default;

TUserSession& TUserSession::Current() {
    return webform::Session::Current().Data<TUserSession>();
}

void TUserSession::RequestStarting() {
    if (!DM) return;
    // Must come before the mark is read below, since that read goes through the module's own
    // connection.
    DM->RequestStarting();
    if (!loadedRights_) return;
    // Another session, on any host, may have changed what this account may do since its last request.
    const AccountMark now = ReadAccountMark(database::Executor::ReadOnly(DM->BD), loadedRights_->usuario);
    // The stored mark is not moved here, so the handler runs again at each request until
    // PermissionsLoaded records the new one.
    if (now != loadedRights_->mark && OnRightsChanged) OnRightsChanged(now);
}

void TUserSession::PermissionsLoaded(std::int32_t usuario, const AccountMark& mark) {
    loadedRights_ = LoadedRights{usuario, mark};
}

void TUserSession::RequestEnded() {
    if (DM) DM->RequestEnded();
    // Runs even without a data module, as when the visitor has only seen the login page.
    WarmSiteLogIn();
}

void TUserSession::Rest() {
    if (DM) DM->Rest();
}

AuditActor TUserSession::Actor() const {
    const webform::Session* current = webform::Session::CurrentOrNull();
    return AuditActor{CodigoUsuario, LoginUsuario, current ? current->RemoteAddress() : std::string()};
}

bool TUserSession::HoldsPermission(int code) const {
    // Compared as text: 12 matches "12" but not "012".
    return std::find(Permissoes.begin(), Permissoes.end(), std::to_string(code)) != Permissoes.end();
}

bool TUserSession::TakeRefusedAccount() {
    if (!refusedAccount_) return false;
    refusedAccount_ = false;
    // Clears only the message Refused put there; another one stored since then stays.
    if (MensagemPendente == kErroGravacao) MensagemPendente.clear();
    return true;
}

void TUserSession::Refused(const std::exception& refusal) {
    if (dynamic_cast<const site::LoginTaken*>(&refusal)) {
        refusedAccount_ = true;
        MensagemPendente = kErroGravacao;
    }
    if (webform::Session* session = webform::Session::CurrentOrNull()) session->ReportError(refusal);
}

TDM& CurrentDM() {
    TUserSession& session = TUserSession::Current();
    if (!session.DM) {
        session.DM = std::make_unique<TDM>();
        // The callbacks read the session when they are called, so a user who logs in after the
        // module was made is still seen.
        session.DM->SetOwner({[&session] { return session.CodigoUsuario; },
                              [&session](const std::exception& refusal) { session.Refused(refusal); },
                              [&session] { return session.Actor(); }});
    }
    return *session.DM;
}
