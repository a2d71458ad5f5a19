#pragma once

#include <vector>

#include "webform/controls/InputControl.h"

namespace webform {

/// A drop-down list. Items are their own values.
class ComboBox : public InputControl {
public:
    ComboBox(Container& owner, std::string name) : InputControl(owner, std::move(name)) {}

    const std::vector<std::string>& Items() const { return items_; }
    void SetItems(std::vector<std::string> items) { items_ = std::move(items); }
    /// The chosen item's text, or empty for no choice.
    virtual std::string Value() const { return itemIndex_ >= 0 ? items_[itemIndex_] : std::string(); }
    virtual void SetValue(const std::string& value);
    int ItemIndex() const;
    /// The text of the empty choice shown first.
    void SetNoSelectionText(std::string text) { noSelectionText_ = std::move(text); }
    /// A choice is required before a click is sent.
    void SetRequireSelection(bool required) { SetRequired(required); }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
    std::string noSelectionText_;
};

}  // namespace webform
