#pragma once

#include <array>
#include <optional>
#include <string>

#include "webform/controls/InputControl.h"

namespace webform {

/// A date box. The value is "dd/mm/yyyy" or empty. Without calendar texts it is the browser's own date
/// box; with them, a text box for "dd/mm/yyyy" with a calendar of the framework that speaks those texts.
class DatePicker : public InputControl {
public:
    /// The calendar's words: month names from January, day names from Sunday, the buttons' hints.
    struct CalendarTexts {
        std::array<std::string, 12> months;
        std::array<std::string, 7> days;
        std::string previousYear;
        std::string nextYear;
        std::string previousMonth;
        std::string nextMonth;
    };

    DatePicker(Container& owner, std::string name) : InputControl(owner, std::move(name)) {}

    virtual std::string Date() const { return date_; }
    virtual void SetDate(const std::string& date) { date_ = date; }
    void SetCalendarTexts(CalendarTexts texts) { calendar_ = std::move(texts); }

    void Render(RenderContext& context, Element& into) override;
    /// Throws InputRefused for a typed text that is no date.
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

private:
    std::optional<CalendarTexts> calendar_;
    std::string date_;
};

}  // namespace webform
