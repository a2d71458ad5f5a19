/*
 * Finds the session record of the calling thread and creates its data module when CurrentDM first
 * needs it.
 */
#include "data/TUserSession.h"

#include <algorithm>

#include "data/TDM.h"
#include "webform/Session.h"

TUserSession::TUserSession() = default;

// Defined here, where TDM is a complete type, because unique_ptr must delete it.
TUserSession::~TUserSession() = default;

TUserSession& TUserSession::Current() {
    return webform::Session::Current().Data<TUserSession>();
}

void TUserSession::RequestStarting() {
    if (DM) DM->RequestStarting();
}

void TUserSession::Rest() {
    if (DM) DM->Rest();
}

// Codes match as decimal text: 7 finds "7" but not "07".
bool TUserSession::HoldsPermission(int code) const {
    return std::find(Permissoes.begin(), Permissoes.end(), std::to_string(code)) != Permissoes.end();
}

TDM& CurrentDM() {
    TUserSession& session = TUserSession::Current();
    if (!session.DM) session.DM = std::make_unique<TDM>();
    return *session.DM;
}
