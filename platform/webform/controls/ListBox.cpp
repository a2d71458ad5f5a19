#include "webform/controls/ListBox.h"

#include <algorithm>
#include <cctype>

namespace webform {

namespace {
std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
bool FoldedLess(const ListBox::Item& a, const ListBox::Item& b) { return Folded(a.text) < Folded(b.text); }
}  // namespace

void ListBox::SetSorted(bool sorted) {
    sorted_ = sorted;
    if (sorted_) std::stable_sort(items_.begin(), items_.end(), FoldedLess);
}

bool ListBox::AddItem(std::string text, std::string value) {
    Item item{std::move(text), std::move(value), false};
    if (!sorted_) {
        items_.push_back(std::move(item));
        return true;
    }
    const std::string folded = Folded(item.text);
    if (std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return Folded(i.text) == folded; }))
        return false;
    items_.insert(std::upper_bound(items_.begin(), items_.end(), item, FoldedLess), std::move(item));
    return true;
}

void ListBox::RemoveItem(std::size_t index) {
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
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
    for (auto& item : items_) item.selected = false;
    for (const auto& chosen : values.GetAll(id)) {
        std::size_t index = 0;
        try {
            index = std::stoul(chosen);
        } catch (const std::exception&) {
            continue;
        }
        if (index < items_.size()) items_[index].selected = true;
        if (!multiSelect_) break;
    }
}

}  // namespace webform
