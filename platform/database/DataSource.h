#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "database/DataSet.h"

namespace database {

class Field;

/// Links a data set to the controls that show it. Controls register observers and keep the returned id to
/// unregister when they go; the page's own handlers may use the On... members. A data source and its data
/// set may be destroyed in either order.
class DataSource {
  public:
    using ObserverId = std::uint64_t;
    using StateObserver = std::function<void(DataSource&)>;
    /// field is the field that changed, or nullptr when the whole record changed (scroll, open, post...).
    using DataObserver = std::function<void(DataSource&, const Field* field)>;

    DataSource();
    explicit DataSource(DataSet* dataSet);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    /// Links to dataSet (nullptr: to none) and tells the observers the state changed.
    void SetDataSet(DataSet* dataSet);
    DataSet* GetDataSet() const { return dataSet_; }
    /// The linked data set's state; Inactive when none is linked.
    DataSetState State() const;

    /// The data set opened, closed or entered or left Edit or Insert.
    StateObserver OnStateChange;
    /// The current record moved or a field's value changed.
    DataObserver OnDataChange;
    /// The data set is about to post: controls write their pending values into the fields now.
    StateObserver OnUpdateData;

    ObserverId AddStateChangeObserver(StateObserver observer);
    ObserverId AddDataChangeObserver(DataObserver observer);
    ObserverId AddUpdateDataObserver(StateObserver observer);
    /// Unregisters an observer; unknown ids are ignored. Safe inside a notification.
    void RemoveObserver(ObserverId id);

  private:
    friend class DataSet;

    enum class Event { StateChange, DataChange, UpdateData };
    struct Observer {
        ObserverId Id;
        Event Kind;
        StateObserver OnState;
        DataObserver OnData;
    };

    ObserverId Add(Observer observer);
    void Notify(Event kind, const Field* field);
    void StateChanged();
    void DataChanged(const Field* field);
    void UpdateDataRequested();
    /// The data set is being destroyed.
    void Unlink() { dataSet_ = nullptr; }

    DataSet* dataSet_ = nullptr;
    std::vector<Observer> observers_;
    ObserverId nextId_ = 1;
};

}  // namespace database
