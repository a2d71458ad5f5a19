/*
 * Finds the bound field by name at each call, so no field pointer outlives a closed data set.
 */
#include "webform/databound/FieldBinding.h"

namespace webform {

database::Field* FieldBinding::BoundField() const {
    database::DataSet* dataSet = ActiveDataSet();
    if (dataSet == nullptr || dataField_.empty()) return nullptr;
    return dataSet->FindField(dataField_);
}

std::string FieldBinding::FieldText() const {
    const database::Field* field = BoundField();
    return field != nullptr ? field->AsString() : std::string();
}

bool FieldBinding::FieldEditable() const {
    const database::Field* field = BoundField();
    return field != nullptr && !field->Calculated() && DataSetEditing();
}

database::Field* FieldBinding::FieldForSubmitted(const std::string& submitted) const {
    // After rendering "S1   ", posting the same text gives nullptr, while "S1" gives the field if
    // it is editable.
    if (!rendered_ || submitted == *rendered_ || !FieldEditable()) return nullptr;
    return BoundField();
}

}  // namespace webform
