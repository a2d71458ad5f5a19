#pragma once

#include "services/MailOutbox.h"
#include "webform/ServerController.h"

/// The site's controller: session settings and the new-session event.
class TIWServerController : public webform::ServerController {
public:
    TIWServerController();

    /// Gives every new session its record; the main page stays the login page.
    void IWServerControllerBaseNewSession(webform::Session& session, webform::PageClass& mainPage);

    /// The site's background mail; it stops with the controller, after every session has ended.
    MailOutbox& Outbox() { return outbox_; }

private:
    MailOutbox outbox_;
};
