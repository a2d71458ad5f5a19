#pragma once

#include "database/DataSource.h"
#include "webform/Page.h"
#include "webform/controls/Label.h"
#include "webform/controls/Rectangle.h"
#include "webform/controls/Region.h"
#include "webform/databound/DBComboBox.h"
#include "webform/databound/DBDatePicker.h"
#include "webform/databound/DBEdit.h"
#include "webform/databound/DBMemo.h"

/// The product's detail form that both product pages show: the title bar and
/// one row per field, a bold label at the left and the box at the right, each
/// box taking at most what its column holds.
class ProductDetailForm {
  public:
    /// Adds the title bar and the rows to page, inside region, bound to source.
    ProductDetailForm(webform::Page& page, webform::Region& region, database::DataSource& source);

    webform::Rectangle* IWRectangle1;
    webform::DBEdit* TIWDBAdvEdit9;
    webform::DBDatePicker* TIWDBDatePicker1;
    webform::DBEdit* TIWDBAdvEdit1;
    webform::DBDatePicker* TIWDBDatePicker2;
    webform::DBComboBox* IWDBComboBox1;
    webform::DBEdit* TIWDBAdvEdit11;
    webform::DBMemo* IWDBMemo2;
    webform::DBMemo* IWDBMemo1;
    webform::DBMemo* IWDBMemo4;
    webform::DBMemo* IWDBMemo5;
    webform::DBMemo* IWDBMemo6;
    webform::DBMemo* IWDBMemo3;

    /// The region holding the label and box rows (the pages add rows of their own under them).
    webform::Region& Fields() { return *fields_; }

  private:
    webform::Label* AddLabel(const char* text, const char* note = nullptr);
    webform::DBEdit* AddEdit(const char* control, const char* label, const char* field, int maxLength);
    webform::DBDatePicker* AddDate(const char* control, const char* label, const char* field);
    webform::DBMemo* AddMemo(const char* control, const char* label, const char* field,
                             const char* note = nullptr);

    webform::Page& page_;
    database::DataSource& source_;
    webform::Region* fields_;
    int labelCount_ = 0;
};
