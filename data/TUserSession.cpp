#include "data/TUserSession.h"

#include <algorithm>

#include "data/TDM.h"
#include "webform/Session.h"

TUserSession::TUserSession() : DM(std::make_unique<TDM>()) {}

TUserSession::~TUserSession() = default;

TUserSession& TUserSession::Current() {
    return webform::Session::Current().Data<TUserSession>();
}

void TUserSession::RequestStarting() {
    DM->RequestStarting();
}

void TUserSession::Rest() {
    DM->Rest();
}

bool TUserSession::HoldsPermission(int code) const {
    return std::find(Permissoes.begin(), Permissoes.end(), std::to_string(code)) != Permissoes.end();
}

TDM& CurrentDM() { return *TUserSession::Current().DM; }
