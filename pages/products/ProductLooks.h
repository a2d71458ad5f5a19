#pragma once

#include "pages/SitePages.h"
#include "webform/controls/DatePicker.h"
#include "webform/controls/Rectangle.h"
#include "webform/databound/DBGrid.h"

/// The looks the product pages share, their menu button among them.
namespace product_looks {

/// A title bar: white bold Verdana 10 on #0080C0, height pixels high.
void TitleBar(webform::Rectangle& bar, int height);
/// The date pickers' calendar with English month and day names and hints.
void EnglishCalendar(webform::DatePicker& picker);
/// The product grids' colours and fonts: #0080C0 current row, white and #EDF5F8 bands, headers white bold
/// Verdana 10 on #59C5FF.
void GridLooks(webform::DBGrid& grid);

/// The menu's products button: for participants it opens their own products, for staff every company's.
MenuButton ProductsButton(bool forParticipants);

}  // namespace product_looks
