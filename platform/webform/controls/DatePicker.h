#pragma once

#include "webform/controls/InputControl.h"

namespace webform {

/// A date box with the browser's calendar. The value is "dd/mm/yyyy" or empty.
class DatePicker : public InputControl {
public:
    DatePicker(Container& owner, std::string name) : InputControl(owner, std::move(name)) {}

    virtual std::string Date() const { return date_; }
    virtual void SetDate(const std::string& date) { date_ = date; }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

private:
    std::string date_;
};

}  // namespace webform
