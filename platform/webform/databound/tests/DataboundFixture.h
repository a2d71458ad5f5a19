#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "DataboundTestDatabase.h"
#include "DataboundTestPage.h"
#include "webform/Application.h"
#include "webform/testing/TestBrowser.h"

namespace webform::testing {

/// A fresh database and the test page opened in a browser session.
class DataboundFixture : public ::testing::Test {
  protected:
    DataboundFixture();

    DataboundSiteData& Data() const;
    TDataboundPage& ThePage() const;
    database::ClientDataSet& Products() const { return *Data().products; }
    /// Posts a click as a browser does: the page's text boxes and ticked check boxes as rendered (but those
    /// in unticked), these fields on top. Returns the alerts of the answer.
    std::vector<std::string> Click(const std::string& id, const std::string& argument,
                                   const std::map<std::string, std::string>& fields = {},
                                   const std::set<std::string>& unticked = {});
    /// Click on the page's neutral button: only the values are taken.
    std::vector<std::string> Send(const std::map<std::string, std::string>& fields = {},
                                  const std::set<std::string>& unticked = {}) {
        return Click("Enviar", "", fields, unticked);
    }
    /// Reloads the page (after a test changed the data set between requests).
    void Reload() { browser_->Reload(); }
    /// The opening tag of the element with this id as last rendered; empty when there is none.
    std::string TagOf(const std::string& id) const;
    const std::string& Html() const { return browser_->Html(); }

    DataboundTestDatabase database_;
    std::unique_ptr<Application> application_;
    std::unique_ptr<TestBrowser> browser_;
};

}  // namespace webform::testing
