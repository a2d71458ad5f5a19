#pragma once

#include <memory>

#include "database/DataSet.h"
#include "database/DataSource.h"

namespace webform {

/// The link of a data-bound control to a data source. The control registers its observers with the
/// source and unregisters them when it goes; either may be destroyed first: once the source is gone
/// the control behaves as unbound, and a destroyed data set is seen through the source as none.
class DataSourceBinding {
  public:
    DataSourceBinding() = default;
    virtual ~DataSourceBinding();
    DataSourceBinding(const DataSourceBinding&) = delete;
    DataSourceBinding& operator=(const DataSourceBinding&) = delete;

    /// Binds to source (nullptr: to none), leaving the previous one.
    void SetDataSource(database::DataSource* source);
    /// The bound data source; nullptr when none is bound or it was destroyed.
    database::DataSource* GetDataSource() const;

  protected:
    /// The bound source's data set while it is open; nullptr otherwise.
    database::DataSet* ActiveDataSet() const;
    /// The bound source's data set state; Inactive when unbound.
    database::DataSetState DataSetState() const;
    /// Whether the data set is in Edit or Insert.
    bool DataSetEditing() const;

    /// The data set opened, closed, entered or left Edit or Insert, or another one was linked.
    virtual void DataSetStateChanged() {}
    /// field changed, or the whole record when nullptr (scroll, open, post, cancel...).
    virtual void DataSetDataChanged(const database::Field* field) { (void)field; }

  private:
    void Unregister();

    database::DataSource* source_ = nullptr;
    // The observers registered with the source hold the only owners of this token: it expires when the
    // source destroys them, which tells that the source is gone.
    std::weak_ptr<void> registration_;
    database::DataSource::ObserverId stateObserver_ = 0;
    database::DataSource::ObserverId dataObserver_ = 0;
};

}  // namespace webform
