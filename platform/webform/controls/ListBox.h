#pragma once

#include <vector>

#include "webform/controls/InputControl.h"

namespace webform {

/// A list box. Sorted lists keep their items in case-insensitive order and
/// refuse an item equal, ignoring case, to one they hold (see FoldCase).
class ListBox : public InputControl {
public:
    struct Item {
        std::string text;
        std::string value;  ///< what the page attached to the item (a code)
        bool selected = false;
    };

    ListBox(Container& owner, std::string name) : InputControl(owner, std::move(name)) {}

    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool multiple) { multiSelect_ = multiple; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    int VisibleRows() const { return visibleRows_; }
    void SetVisibleRows(int rows) { visibleRows_ = rows; }

    const std::vector<Item>& Items() const { return items_; }
    /// Adds an item; returns false when a sorted list already holds it.
    bool AddItem(std::string text, std::string value = {});
    /// Whether an item's text equals text, ignoring case.
    bool Contains(const std::string& text) const;
    void Clear() { items_.clear(); }
    std::size_t Count() const { return items_.size(); }
    bool Selected(std::size_t index) const { return items_.at(index).selected; }
    void SetSelected(std::size_t index, bool selected) { items_.at(index).selected = selected; }

    /// The text as the lists compare it: UTF-8 with the letters of ASCII and
    /// Latin-1 (the database's character set) in small case.
    static std::string FoldCase(const std::string& text);
    static bool SameText(const std::string& a, const std::string& b) { return FoldCase(a) == FoldCase(b); }

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;

private:
    std::vector<Item> items_;
    bool multiSelect_ = false;
    bool sorted_ = false;
    int visibleRows_ = 10;
};

}  // namespace webform
