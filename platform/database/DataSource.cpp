/*
 * Ties one data set to its observers through a raw pointer here and a matching entry in the data
 * set's sources_ list; linking and unlinking update both. Each change event runs the single On...
 * handler first, then the registered observers of that kind in the order they were added.
 */
#include "database/DataSource.h"

#include <algorithm>

namespace database {

DataSource::DataSource() = default;

DataSource::DataSource(DataSet* dataSet) {
    SetDataSet(dataSet);
}

DataSource::~DataSource() {
    if (dataSet_ != nullptr) std::erase(dataSet_->sources_, this);
}

void DataSource::SetDataSet(DataSet* dataSet) {
    // Linking the same data set again, or null when none is linked, ends here without telling
    // observers of a change.
    if (dataSet == dataSet_) return;
    if (dataSet_ != nullptr) std::erase(dataSet_->sources_, this);
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) dataSet_->sources_.push_back(this);
    StateChanged();
}

DataSetState DataSource::State() const {
    return dataSet_ != nullptr ? dataSet_->State() : DataSetState::Inactive;
}

DataSource::ObserverId DataSource::Add(Observer observer) {
    // Replaces the 0 the callers pass. Ids count up from 1 and are not reused, so an id kept after
    // removal cannot match a later observer.
    observer.Id = nextId_++;
    observers_.push_back(std::move(observer));
    return observers_.back().Id;
}

DataSource::ObserverId DataSource::AddStateChangeObserver(StateObserver observer) {
    return Add(Observer{0, Event::StateChange, std::move(observer), {}});
}

DataSource::ObserverId DataSource::AddDataChangeObserver(DataObserver observer) {
    return Add(Observer{0, Event::DataChange, {}, std::move(observer)});
}

DataSource::ObserverId DataSource::AddUpdateDataObserver(StateObserver observer) {
    return Add(Observer{0, Event::UpdateData, std::move(observer), {}});
}

void DataSource::RemoveObserver(ObserverId id) {
    std::erase_if(observers_, [id](const Observer& observer) { return observer.Id == id; });
}

void DataSource::Notify(Event kind, const Field* field) {
    // Observers may unregister (themselves or others) while being told: work from the ids, and call a copy.
    std::vector<ObserverId> ids;
    for (const Observer& observer : observers_) {
        if (observer.Kind == kind) ids.push_back(observer.Id);
    }
    // An observer added during this round is not in ids and waits for the next event; one removed
    // before its turn is not found and is skipped.
    for (const ObserverId id : ids) {
        const auto found = std::find_if(observers_.begin(), observers_.end(),
                                        [id](const Observer& observer) { return observer.Id == id; });
        if (found == observers_.end()) continue;
        if (kind == Event::DataChange) {
            // The copy keeps the function alive while it runs, even if the observer erases its own
            // entry or adds one and the vector reallocates.
            DataObserver observer = found->OnData;
            observer(*this, field);
        } else {
            StateObserver observer = found->OnState;
            observer(*this);
        }
    }
}

void DataSource::StateChanged() {
    if (OnStateChange) OnStateChange(*this);
    Notify(Event::StateChange, nullptr);
}

void DataSource::DataChanged(const Field* field) {
    if (OnDataChange) OnDataChange(*this, field);
    Notify(Event::DataChange, field);
}

void DataSource::UpdateDataRequested() {
    if (OnUpdateData) OnUpdateData(*this);
    Notify(Event::UpdateData, nullptr);
}

}  // namespace database
