#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/TDM.h"
#include "tests/support/TestDatabase.h"
#include "webform/ServerController.h"
#include "webform/Session.h"

/// A session of the site (record and data module) current on the test's
/// thread, on a fresh database, with a configuration file of its own. Its
/// controller words errors as the site's does.
class SessionTestFixture : public ::testing::Test {
protected:
    SessionTestFixture();
    ~SessionTestFixture() override;

    /// Rewrites the configuration: the database lines plus these.
    void WriteConfiguration(const std::string& extraLines);
    TDM& DM();
    std::vector<std::string> Alerts() const { return session->PendingAlerts(); }
    /// The first column of the first row of a select.
    std::int64_t Scalar(const std::string& sql);
    void Execute(const std::string& sql);

    TemporaryFolder folder;
    TestDatabase database;
    webform::ServerController controller;
    std::unique_ptr<webform::Session> session;
    std::unique_ptr<webform::CurrentSessionScope> scope;
};
