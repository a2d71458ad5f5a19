/*
 * Puts one session in place for a whole test instead of one per request. The constructor writes
 * and loads the settings, then creates the session and makes it current, so DM() and the SQL
 * helpers built on it work from the first line of a test.
 */
#include "tests/support/SessionTestFixture.h"

#include <filesystem>
#include <fstream>

#include "core/SiteConfiguration.h"
#include "core/UserMessages.h"
#include "database/Query.h"
#include "session/TUserSession.h"

SessionTestFixture::SessionTestFixture() {
    // What the user is told of an error, as the site's controller tells it.
    controller.DescribeError = [](const std::exception& error) { return site::UserTextOf(error); };
    WriteConfiguration("");
    SiteConfiguration::SetFolder(folder.Path());
    SiteConfiguration::Load();
    session = std::make_unique<webform::Session>("teste", "segredo", controller);
    session->SetData(std::make_unique<TUserSession>());
    scope = std::make_unique<webform::CurrentSessionScope>(*session);
}

SessionTestFixture::~SessionTestFixture() {
    // The scope refers to the session, so it must end while the session still exists.
    scope.reset();
    session.reset();
}

void SessionTestFixture::WriteConfiguration(const std::string& extraLines) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // Load reads it.
    std::ofstream(std::filesystem::path(folder.Path()) / "syst_conf_control.ini")
        << "[Config]\n" << database.ConfigurationLines() << "SenhaInicialUsuarios=inicial1\n" << extraLines;
}

TDM& SessionTestFixture::DM() { return CurrentDM(); }

std::int64_t SessionTestFixture::Scalar(const std::string& sql) {
    database::Query query(DM().BD);
    query.SQL().Add(sql);
    query.Open();
    return query.Fields().at(0)->AsInteger();
}

void SessionTestFixture::Execute(const std::string& sql) { DM().BD.Execute(sql); }
