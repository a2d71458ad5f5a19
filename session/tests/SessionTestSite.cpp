/*
 * Sets up one configured site and hands out sessions over its single database, each with its own
 * TUserSession as data. The constructor writes the settings before loading them, then waits for
 * the warm log-in to finish.
 */
#include "session/tests/SessionTestSite.h"

#include <filesystem>
#include <fstream>

#include "core/SiteConfiguration.h"
#include "core/UserMessages.h"
#include "data/SiteConnection.h"

SessionTestSite::SessionTestSite(const std::string& extraLines) {
    controller_.DescribeError = [](const std::exception& error) { return site::UserTextOf(error); };
    std::ofstream(std::filesystem::path(folder.Path()) / "syst_conf_control.ini")
        << "[Config]\n" << database.ConfigurationLines() << "SenhaInicialUsuarios=inicial1\n" << extraLines;
    SiteConfiguration::SetFolder(folder.Path());
    SiteConfiguration::Load();
    // The first request would start it: done before, so that it borrows from nobody's share.
    WarmSiteLogIn().wait();
}

SessionTestSite::~SessionTestSite() {
    // Sessions go before CloseIdle, and both while the database and folder members still exist.
    sessions_.clear();
    SiteAttachments()->CloseIdle();
}

webform::Session& SessionTestSite::NewSession() {
    // The id uses the count before insertion: sessao-0, then sessao-1. Holding pointers keeps
    // returned references valid when the vector grows.
    sessions_.push_back(std::make_unique<webform::Session>("sessao-" + std::to_string(sessions_.size()), "segredo",
                                                          controller_));
    sessions_.back()->SetData(std::make_unique<TUserSession>());
    return *sessions_.back();
}

std::int64_t SessionTestSite::AttachmentOf(TDM& dm) {
    return std::get<std::int64_t>(dm.BD.ExecuteCommitted("select current_connection from rdb$database").Rows.at(0).at(0));
}
