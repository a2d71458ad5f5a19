/*
 * Ties a control to a data source through two observers and a shared token that shows whether the
 * source still exists.
 */
#include "webform/databound/DataSourceBinding.h"

namespace webform {

DataSourceBinding::~DataSourceBinding() {
    Unregister();
}

void DataSourceBinding::Unregister() {
    // Once the token has expired, source_ points at a destroyed object and must not be called.
    if (source_ != nullptr && !registration_.expired()) {
        source_->RemoveObserver(stateObserver_);
        source_->RemoveObserver(dataObserver_);
    }
    source_ = nullptr;
    registration_.reset();
    stateObserver_ = dataObserver_ = 0;
}

void DataSourceBinding::SetDataSource(database::DataSource* source) {
    // Compares with GetDataSource(), not source_, so a new source at a destroyed one's address is
    // still registered.
    if (source == GetDataSource()) return;
    Unregister();
    if (source != nullptr) {
        // This local owner ends with the block, leaving the copies in the two lambdas to keep the
        // token alive.
        auto token = std::make_shared<int>(0);
        registration_ = token;
        source_ = source;
        stateObserver_ =
            source->AddStateChangeObserver([this, token](database::DataSource&) { DataSetStateChanged(); });
        dataObserver_ =
            source->AddDataChangeObserver([this, token](database::DataSource&, const database::Field* field) {
                DataSetDataChanged(field);
            });
    }
    // Runs for nullptr too, so a derived control drops what it remembered of the old source.
    DataSetStateChanged();
}

database::DataSource* DataSourceBinding::GetDataSource() const {
    return registration_.expired() ? nullptr : source_;
}

database::DataSet* DataSourceBinding::ActiveDataSet() const {
    database::DataSource* source = GetDataSource();
    if (source == nullptr) return nullptr;
    database::DataSet* dataSet = source->GetDataSet();
    return dataSet != nullptr && dataSet->Active() ? dataSet : nullptr;
}

database::DataSetState DataSourceBinding::DataSetState() const {
    database::DataSource* source = GetDataSource();
    return source != nullptr ? source->State() : database::DataSetState::Inactive;
}

bool DataSourceBinding::DataSetEditing() const {
    const database::DataSetState state = DataSetState();
    return state == database::DataSetState::Edit || state == database::DataSetState::Insert;
}

}  // namespace webform
