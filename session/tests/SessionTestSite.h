#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/TDM.h"
#include "session/TUserSession.h"
#include "tests/support/TestDatabase.h"
#include "webform/ServerController.h"
#include "webform/Session.h"

/// Sessions of the site (record and data module) on a fresh database, each request run as the framework
/// runs one: the session current and locked, its record told when the request starts and ends. Errors are
/// worded as the site's controller words them.
class SessionTestSite {
  public:
    /// extraLines: settings beside the database's.
    explicit SessionTestSite(const std::string& extraLines);
    ~SessionTestSite();

    webform::Session& NewSession();

    /// Runs action(dm) as one request of session.
    template <class Action>
    decltype(auto) Request(webform::Session& session, Action&& action) {
        const webform::RequestScope scope(session, webform::Request{});
        return action(CurrentDM());
    }
    /// The same, reporting what it throws as the framework's catch point does (an alert of the session).
    template <class Action>
    void RequestShowingErrors(webform::Session& session, Action&& action) {
        const webform::RequestScope scope(session, webform::Request{});
        try {
            action(CurrentDM());
        } catch (const std::exception& error) {
            session.ReportError(error);
        }
    }

    /// The database's number of the attachment dm's connection is on (borrowing one).
    static std::int64_t AttachmentOf(TDM& dm);

    TemporaryFolder folder;
    TestDatabase database;

  private:
    webform::ServerController controller_;
    std::vector<std::unique_ptr<webform::Session>> sessions_;
};

/// The one line that tells the user the database is out of reach.
inline const char* const kUnreachable = "Não foi possível acessar o banco de dados. Tente novamente em alguns instantes.";
