#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/TDM.h"
#include "database/StatementResult.h"
#include "database/Value.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TestDatabase.h"
#include "webform/Application.h"
#include "webform/Session.h"
#include "webform/testing/TestBrowser.h"

/// The whole site for one test, in-process: a fresh copy of the template
/// database, a configuration file of the test's own, the site application and
/// a browser on it (URL base "/site"). The browser opens the site when the test
/// says so, after it has arranged the data and the settings.
class SiteTestFixture : public ::testing::Test {
  protected:
    /// One account of USUARIOS (system 6, company 1) and its group memberships.
    struct Account {
        int code = 0;
        std::string login{};
        std::string password{};
        std::string name{};
        std::string email{};
        std::vector<int> groups{};
        std::string tipo = "A";
    };

    SiteTestFixture();
    ~SiteTestFixture() override;

    /// Adds or replaces a key of section "Config" and rewrites the file. The
    /// site reads most keys at their next use; smtp, EmailPrincipal and the
    /// mail credentials when the next session starts.
    void SetSetting(const std::string& key, const std::string& value);

    /// Starts a new session: the browser shows its login page.
    void OpenSite() { browser->Open(); }

    /// Runs a statement on the test database through a connection of the
    /// fixture's own; "?" parameters take the values in order. Throws DatabaseError.
    database::StatementResult Sql(const std::string& sql,
                                  const std::vector<database::Value>& parameters = {});
    /// The fixture's own connection to the test database (as Sql uses).
    database::Connection& FixtureConnection();
    /// Rows of texts: NULL as "<null>", integers in decimal, texts without
    /// their trailing blanks, anything else as "<other>".
    using TextRows = std::vector<std::vector<std::string>>;
    static std::string AsText(const database::Value& value);
    TextRows Select(const std::string& sql, const std::vector<database::Value>& parameters = {});
    /// Inserts the account and its memberships.
    void AddAccount(const Account& account);
    /// A company: its account (group 1) and its row of CERT_EMPRESAS under that name.
    void AddCompany(Account account, const std::string& razaoSocial);

    /// The browser's session (after OpenSite).
    webform::Session& BrowserSession();
    /// Runs action(session) with the browser's session locked and current, as
    /// a request would: to look at the session's state or to arrange it.
    template <class Action>
    decltype(auto) InSession(Action&& action) {
        webform::Session& session = BrowserSession();
        std::lock_guard lock(session.RequestMutex());
        const webform::CurrentSessionScope scope(session);
        return action(session);
    }
    /// The class names of the session's pages, in the order they were created.
    std::vector<std::string> PageClassNames();

    /// Starts a real SMTP server on port 25 of a loopback address of this test
    /// process's own and makes it the site's mail server. Call it before
    /// OpenSite: a session takes the mail server when it starts.
    test_support::SmtpPeer& StartSmtpPeer(test_support::SmtpPeerOptions options = {});
    /// A loopback address that no test's server listens on.
    static std::string UnreachableAddress();

    TemporaryFolder folder;
    TestDatabase database;
    std::unique_ptr<webform::Application> application;
    std::unique_ptr<webform::testing::TestBrowser> browser;

  private:
    void WriteConfiguration() const;

    std::map<std::string, std::string> settings_;
    std::unique_ptr<TDM> dataModule_;
    std::unique_ptr<test_support::SmtpPeer> smtpPeer_;
};
