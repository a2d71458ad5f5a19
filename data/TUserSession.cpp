#include "app/TUserSession.h"

#include <stdexcept>

#include "data/TDM.h"
#include "webform/Session.h"

TUserSession::TUserSession() : DM(std::make_unique<TDM>()) {}

TUserSession::~TUserSession() = default;

TUserSession& TUserSession::Current() {
    auto* record = webform::Session::Current().Data<TUserSession>();
    if (!record) throw std::logic_error("Sessão sem registro do usuário");
    return *record;
}

TDM& CurrentDM() { return *TUserSession::Current().DM; }
