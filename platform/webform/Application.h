#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "webform/Page.h"
#include "webform/Response.h"
#include "webform/ServerController.h"
#include "webform/SessionCookie.h"
#include "webform/SessionManager.h"

namespace webform {

/// The framework's request entry: routes a request to a new session, a
/// session's page or a resource. Paths under the URL base:
///   ""  or "/"      a new session (the browser is sent on to its address)
///   "/s/<id>"       the session's current page (GET) or an event (POST)
///   "/s/<id>/arquivo/<token>"  the file the session offers (GET)
///   "/r/<name>"     one of the library's resources
/// A browser carries one cookie, whatever the number of its sessions: the
/// secret that binds to it every session it started, signed (SessionCookie)
/// so that only cookies a host of the site issued are taken. A session that
/// signs in gets a new identifier and its browser a new secret with the answer.
/// With a node name (several hosts), identifiers start with "node.", and an
/// identifier of another node, or a session dropped or replaced here, starts
/// afresh on this host.
class Application {
public:
    Application(PageClass mainPage, std::unique_ptr<ServerController> controller);
    ~Application();

    Response Handle(const Request& request);

    SessionManager& Sessions() { return *sessions_; }
    ServerController& Controller() { return *controller_; }

    /// Ends every session (the library is being unloaded).
    void Terminate();

private:
    Response StartSession(const Request& request);
    Response SessionRequest(const Request& request, const std::string& id);
    Response FileRequest(const Request& request, const std::string& id, const std::string& token);
    struct Bound {
        std::shared_ptr<Session> session;
        BrowserBinding binding;
    };
    /// The live session of that id when the request comes from its browser (no session otherwise), and
    /// what the browser's cookie says.
    Bound BoundSession(const Request& request, const std::string& id);
    /// What the request's cookie says, when a host of the site issued it.
    std::optional<BrowserBinding> BindingOf(const Request& request);
    /// The signer of the cookies, with the controller's key taken at the first need.
    const SessionCookie& Cookies();
    /// The answer to a request of a session this host cannot serve (dropped, replaced at a sign-in, or
    /// another node's): on to a new one.
    Response StartAfresh(const Request& request) const;
    Response ResourceRequest(const std::string& name) const;
    Response Notice(const Request& request, int status, const std::string& title, const std::string& text) const;
    std::string CookieHeader(const BrowserBinding& binding, const Request& request);

    PageClass mainPage_;
    std::unique_ptr<ServerController> controller_;
    std::unique_ptr<SessionManager> sessions_;
    std::once_flag cookiesMade_;
    std::unique_ptr<SessionCookie> cookies_;
};

/// Headers every response of the site carries; a response without a Content-Security-Policy of its own
/// gets the policy without any script nonce.
void AddStandardHeaders(Response& response);

}  // namespace webform
