/*
 * Keeps a list's items, ordered without regard to case when sorted, and carries the selection to
 * the browser and back. Render sends each item's position as its option value and ReadSubmitted
 * turns positions back into items, so the items must stand in the same order at both times.
 */
#include "webform/controls/ListBox.h"

#include <algorithm>

namespace webform {

namespace {
// Compares folded bytes, so accented letters come after "z": "É" folds to C3 A9.
bool FoldedLess(const ListBox::Item& a, const ListBox::Item& b) {
    return ListBox::FoldCase(a.text) < ListBox::FoldCase(b.text);
}
}  // namespace

std::string ListBox::FoldCase(const std::string& text) {
    std::string folded = text;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        // "É" is C3 89 and becomes C3 A9, the bytes of "é"; letters beyond the two ranges stay as
        // they are.
        const auto byte = static_cast<unsigned char>(folded[i]);
        if (byte >= 'A' && byte <= 'Z') {
            folded[i] = static_cast<char>(byte - 'A' + 'a');
        } else if (byte == 0xC3 && i + 1 < folded.size()) {
            // U+00C0..U+00DE are the capitals of U+00E0..U+00FE, except the multiplication sign U+00D7.
            const auto next = static_cast<unsigned char>(folded[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97) folded[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return folded;
}

bool ListBox::Contains(const std::string& text) const {
    const std::string folded = FoldCase(text);
    return std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return FoldCase(i.text) == folded; });
}

void ListBox::SetSorted(bool sorted) {
    sorted_ = sorted;
    // Items equal but for case keep their order and all stay; duplicates are refused in AddItem.
    if (sorted_) std::stable_sort(items_.begin(), items_.end(), FoldedLess);
}

bool ListBox::AddItem(std::string text, std::string value) {
    Item item{std::move(text), std::move(value), false};
    if (!sorted_) {
        items_.push_back(std::move(item));
        return true;
    }
    // The text alone decides: an equal text with another value is refused too.
    if (Contains(item.text)) return false;
    // upper_bound needs the items already in FoldedLess order, which SetSorted and this insert
    // keep.
    items_.insert(std::upper_bound(items_.begin(), items_.end(), item, FoldedLess), std::move(item));
    return true;
}

void ListBox::Render(RenderContext& context, Element& into) {
    Element& select = into.Add("select").Class("wf-list").Attribute("size", std::to_string(visibleRows_));
    if (multiSelect_) select.Flag("multiple");
    PrepareInput(context, select);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        Element& option = select.Add("option").Attribute("value", std::to_string(i));
        if (items_[i].selected) option.Flag("selected");
        option.Text(items_[i].text);
    }
}

void ListBox::ReadSubmitted(const FormValues& values, const std::string& id) {
    // A browser posts nothing for unselected options, so all are cleared first and an absent id
    // leaves none selected.
    for (auto& item : items_) item.selected = false;
    for (const auto& chosen : values.GetAll(id)) {
        std::size_t index = 0;
        try {
            // stoul throws on text without a number and on overflow; such a value is skipped.
            index = std::stoul(chosen);
        } catch (const std::exception&) {
            continue;
        }
        if (index < items_.size()) items_[index].selected = true;
        // A single-choice list stops at the first value that reads as a number, even one out of
        // range.
        if (!multiSelect_) break;
    }
}

}  // namespace webform
