#include "app/TIWServerController.h"

#include "app/TUserSession.h"
#include "webform/Session.h"

TIWServerController::TIWServerController() {
    SessionTimeout = std::chrono::minutes(30);
    ShowResyncWarning = true;
    RestrictIPs = false;
    StyleSheets = {"webform.css", "site.css"};
    OnNewSession = [this](webform::Session& session, webform::PageClass& mainPage) {
        IWServerControllerBaseNewSession(session, mainPage);
    };
}

void TIWServerController::IWServerControllerBaseNewSession(webform::Session& session, webform::PageClass&) {
    session.SetData(std::make_shared<TUserSession>());
}
