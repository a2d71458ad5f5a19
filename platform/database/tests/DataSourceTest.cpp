/*
 * Checks that a DataSource passes a data set's state and data changes on to observers, and
 * collects pending values when the data set posts. The fixture opens no data set itself: each test
 * attaches sources to the closed `people_` first, so Open is already among the events heard.
 * Expected logs are compared whole and in order, so an extra or reordered notification fails too.
 */
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "database/ClientDataSet.h"
#include "database/DataSource.h"

namespace database::testing {
namespace {

const char* StateName(DataSetState state) {
    switch (state) {
        case DataSetState::Inactive:
            return "Inactive";
        case DataSetState::Browse:
            return "Browse";
        case DataSetState::Edit:
            return "Edit";
        case DataSetState::Insert:
            return "Insert";
        case DataSetState::CalcFields:
            return "CalcFields";
        case DataSetState::Filter:
            return "Filter";
    }
    return "?";
}

class DatabaseDataSourceTest : public DatabaseFixture {
  protected:
    void SetUp() override {
        DatabaseFixture::SetUp();
        Connect(connection_);
        people_ = std::make_unique<ClientDataSet>(connection_);
        people_->SetCommandText("select CODIGO, NOME from PESSOA order by CODIGO");
    }

    /// Registers observers that write what they hear to the log.
    void Listen(DataSource& source, const std::string& who) {
        // Keeps the id of the latest state observer, so a second Listen overwrites it; remove the
        // first observer before listening again. The id of the data observer is dropped, and that
        // one stays registered.
        stateObserver_ = source.AddStateChangeObserver(
            [this, who](DataSource& s) { log_.push_back(who + " state " + StateName(s.State())); });
        source.AddDataChangeObserver([this, who](DataSource&, const Field* field) {
            // A null field means the change isn't tied to one field, as after Open, Next or Post,
            // and is logged as "*".
            log_.push_back(who + " data " + (field != nullptr ? field->FieldName() : "*"));
        });
    }

    std::vector<std::string> TakeLog() { return std::exchange(log_, {}); }

    Connection connection_;
    // Held by pointer so a test can destroy the data set before its sources. Declared after
    // `connection_`, so it is also destroyed before it.
    std::unique_ptr<ClientDataSet> people_;
    std::vector<std::string> log_;
    DataSource::ObserverId stateObserver_ = 0;
};

TEST_P(DatabaseDataSourceTest, ObserversHearStateAndDataChangesUntilTheyUnregister) {
    DataSource source(people_.get());
    DataSource other(people_.get());
    Listen(source, "a");
    people_->Open();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a state Browse", "a data *"}));
    people_->Next();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a data *"}));
    people_->Edit();
    people_->FieldByName("NOME").SetAsString("Outro nome");
    people_->Post();
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"a state Edit", "a data NOME", "a state Browse", "a data *"}));

    source.RemoveObserver(stateObserver_);
    Listen(other, "b");
    // The data observer of "a" is still registered, so the single entry also shows that Close
    // sends no data change.
    people_->Close();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b state Inactive"}));
    EXPECT_EQ(source.State(), DataSetState::Inactive);
}

TEST_P(DatabaseDataSourceTest, ObserversMayLeaveDuringANotificationAndEitherSideMayGoFirst) {
    auto source = std::make_unique<DataSource>(people_.get());
    int heard = 0;
    DataSource::ObserverId self = 0;
    // `self` is captured by reference because the id exists once registration returns, which is
    // before Open sends the first notification.
    self = source->AddDataChangeObserver([&](DataSource& s, const Field*) {
        ++heard;
        s.RemoveObserver(self);
    });
    source->AddDataChangeObserver([&](DataSource&, const Field*) { ++heard; });
    people_->Open();
    people_->Next();
    EXPECT_EQ(heard, 3) << "the first observer heard one change, the second both";

    source.reset();
    people_->Next();  // no source left to tell

    DataSource orphan(people_.get());
    people_.reset();
    EXPECT_EQ(orphan.GetDataSet(), nullptr);
    EXPECT_EQ(orphan.State(), DataSetState::Inactive);
}

TEST_P(DatabaseDataSourceTest, ControlsWriteTheirPendingValuesWhenTheDataSetPosts) {
    DataSource source(people_.get());
    std::string typed = "Digitado no formulário";
    // Runs inside Post, before the record is stored. Nothing else sets NOME here, so the single
    // change counted comes from this write.
    source.AddUpdateDataObserver(
        [&](DataSource& s) { s.GetDataSet()->FieldByName("NOME").SetAsString(typed); });
    people_->Open();
    people_->Edit();
    people_->Post();
    EXPECT_EQ(people_->FieldByName("NOME").AsString(), typed);
    EXPECT_EQ(people_->ChangeCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseDataSourceTest, ::testing::Values(Backend::Embedded), BackendName);

}  // namespace
}  // namespace database::testing
