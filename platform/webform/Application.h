#pragma once

#include <functional>
#include <memory>
#include <string>

#include "webform/Page.h"
#include "webform/Response.h"
#include "webform/ServerController.h"
#include "webform/SessionManager.h"

namespace webform {

/// The framework's request entry: routes a request to a new session, a
/// session's page or a resource. Paths under the URL base:
///   ""  or "/"      a new session (the browser is sent on to its address)
///   "/s/<id>"       the session's current page (GET) or an event (POST)
///   "/s/<id>/arquivo/<token>"  the file the session offers (GET)
///   "/r/<name>"     one of the library's resources
/// A browser carries one cookie, whatever the number of its sessions: the
/// secret that binds to it every session it started.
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
    /// The live session of that id when the request comes from its browser; null otherwise.
    std::shared_ptr<Session> BoundSession(const Request& request, const std::string& id);
    /// The answer to a request of a dropped untouched session: on to a new one.
    Response StartAfresh(const Request& request) const;
    Response ResourceRequest(const std::string& name) const;
    Response Notice(const Request& request, int status, const std::string& title, const std::string& text) const;
    std::string CookieHeader(const std::string& browserSecret, const Request& request) const;

    PageClass mainPage_;
    std::unique_ptr<ServerController> controller_;
    std::unique_ptr<SessionManager> sessions_;
};

/// Headers every response of the site carries; a response without a Content-Security-Policy of its own
/// gets the policy without any script nonce.
void AddStandardHeaders(Response& response);

}  // namespace webform
