#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database/ClientDataSet.h"
#include "database/Connection.h"
#include "database/DataSource.h"
#include "webform/Page.h"
#include "webform/Session.h"
#include "webform/controls/Button.h"
#include "webform/databound/DBCheckBox.h"
#include "webform/databound/DBComboBox.h"
#include "webform/databound/DBDatePicker.h"
#include "webform/databound/DBEdit.h"
#include "webform/databound/DBGrid.h"
#include "webform/databound/DBLabel.h"
#include "webform/databound/DBMemo.h"
#include "webform/databound/DBNavigator.h"
#include "webform/databound/DBText.h"

namespace webform::testing {

/// What a session of the test site holds: the products data set, its data source and what the page's
/// handlers were told. Tests reset the data set or the source to see controls outlive them.
struct DataboundSiteData : SessionData {
    explicit DataboundSiteData(std::vector<std::string> loginEntries);

    database::Connection connection;
    std::unique_ptr<database::ClientDataSet> products;
    std::unique_ptr<database::DataSource> source;
    std::vector<std::string> events;
};

/// A page with one control of each bound kind over the products.
class TDataboundPage : public Page {
  public:
    static const PageClass& Class();
    TDataboundPage();

    DBEdit* name;
    DBEdit* password;
    DBCheckBox* authorised;
    DBCheckBox* active;
    DBComboBox* environment;
    DBDatePicker* entry;
    DBMemo* description;
    DBEdit* initials;
    DBLabel* label;
    DBText* notes;
    DBGrid* grid;
    DBNavigator* navigator;
    Button* send;
};

}  // namespace webform::testing
