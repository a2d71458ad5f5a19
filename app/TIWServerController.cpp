#include "app/TIWServerController.h"

#include "core/SiteConfiguration.h"
#include "core/UserMessages.h"
#include "pages/AccessReview.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

TIWServerController::TIWServerController() {
    SessionTimeout = std::chrono::minutes(30);
    ShowResyncWarning = true;
    RestrictIPs = false;
    StyleSheets = {"webform.css", "site.css"};
    LogSource = "site";
    OnNewSession = [this](webform::Session& session, webform::PageClass& mainPage) {
        IWServerControllerBaseNewSession(session, mainPage);
    };
    // The permission a page class declares is checked whatever opens it, not only by hiding buttons.
    HasPermission = [](int permission) { return TUserSession::Current().HoldsPermission(permission); };
    DescribeError = [](const std::exception& error) { return site::UserTextOf(error); };
    // Hosts that serve the site together share the key; without one, a key of this process's own.
    BrowserCookieKey = [] { return SiteConfiguration::Read("ChaveNavegador", ""); };
}

void TIWServerController::IWServerControllerBaseNewSession(webform::Session& session, webform::PageClass&) {
    // The bounds on sessions without a log-in follow the settings from the next new session on.
    const SiteLimits limits = site_settings::Limits();
    MaxAnonymousSessions = limits.sessionsWithoutLogin;
    MaxAnonymousSessionsPerAddress = limits.sessionsWithoutLoginPerAddress;
    auto record = std::make_unique<TUserSession>();
    // Rights taken away elsewhere end at this session's next request.
    record->OnRightsChanged = [](const AccountMark& now) { FollowRightsChange(now); };
    session.SetData(std::move(record));
}
