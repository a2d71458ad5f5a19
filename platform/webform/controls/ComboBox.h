#pragma once

#include <vector>

#include "webform/controls/InputControl.h"

namespace webform {

/// A drop-down list. Items are their own values; an item written "name=value" may show only its name.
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
    /// The empty choice is offered only while nothing is chosen and there are items: once an item is
    /// chosen it goes, and a list without items is shown empty.
    void SetNoSelectionOnlyUntilChosen(bool onlyUntilChosen) { noSelectionOnlyUntilChosen_ = onlyUntilChosen; }
    /// Each item shows the text before its last "=" (the item is still the value).
    void SetShowNames(bool showNames) { showNames_ = showNames; }
    /// What the list shows for an item.
    std::string ShownText(const std::string& item) const;
    /// A choice is required before a click is sent.
    void SetRequireSelection(bool required) { SetRequired(required); }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
    std::string noSelectionText_;
    bool noSelectionOnlyUntilChosen_ = false;
    bool showNames_ = false;
    bool offersNoSelection_ = true;
};

}  // namespace webform
