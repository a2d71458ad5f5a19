/*
 * Gives the product pages' controls their common colours, fonts and calendar texts, and describes
 * the menu's products button. The first three functions change the control they are handed and
 * keep no state, while the button carries a condition that is evaluated later, against the session
 * current at that moment.
 */
#include "pages/products/ProductLooks.h"

#include "data/Participants.h"
#include "session/TUserSession.h"

namespace product_looks {

void TitleBar(webform::Rectangle& bar, int height) {
    bar.SetBackgroundColor("#0080C0");
    bar.GetFont() = webform::Font{"Verdana", 10, true, false, "#FFFFFF"};
    bar.SetHeight(height);
}

void EnglishCalendar(webform::DatePicker& picker) {
    // The texts go by position: months from January, days from Sunday, then the year hints before
    // the month hints.
    picker.SetCalendarTexts({{"January", "February", "March", "April", "May", "June", "July", "August",
                              "September", "October", "November", "December"},
                             {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
                             "Previous Year",
                             "Next Year",
                             "Previous Month",
                             "Next Month"});
}

void GridLooks(webform::DBGrid& grid) {
    grid.SetCurrentRowColors("#0080C0", "#FFFFFF");
    grid.SetRowBandColors("#FFFFFF", "#EDF5F8");
    grid.HeaderFont() = webform::Font{"Verdana", 10, true, false, "#FFFFFF"};
    grid.SetHeaderBackgroundColor("#59C5FF");
}

// For a participant's session the condition holds with true and fails with false; for staff it is
// the reverse. Two pages can therefore share place 2 and one control name, as exactly one
// condition holds per session.
MenuButton ProductsButton(bool forParticipants) {
    return MenuButton{.place = 2,
                      .control = "IWImageFile5",
                      .image = "bprodutos.gif",
                      .text = "Produtos",
                      .opensFor = [forParticipants] {
                          return IsParticipant(TUserSession::Current().TipoCadastro) == forParticipants;
                      }};
}

}  // namespace product_looks
