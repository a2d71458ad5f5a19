/*
 * Draws a drop-down list and takes back only a choice that the list offered. Render goes by
 * Value(), which a subclass may override, and records in offersNoSelection_ whether the empty
 * option was shown. ReadSubmitted later uses that record to accept or refuse an empty post.
 */
#include "webform/controls/ComboBox.h"

#include <algorithm>

#include "webform/Page.h"

namespace webform {

// Among equal items the first one wins; an unlisted value gives -1, which Value() reads back as
// empty.
void ComboBox::SetValue(const std::string& value) {
    const auto found = std::find(items_.begin(), items_.end(), value);
    itemIndex_ = found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

int ComboBox::ItemIndex() const {
    const std::string value = Value();
    const auto found = std::find(items_.begin(), items_.end(), value);
    return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

std::string ComboBox::ShownText(const std::string& item) const {
    if (!showNames_) return item;
    // The last "=" splits, so "a=b=3" shows "a=b".
    const auto separator = item.rfind('=');
    return separator == std::string::npos ? item : item.substr(0, separator);
}

void ComboBox::Render(RenderContext& context, Element& into) {
    Element& select = into.Add("select").Class("wf-combo");
    PrepareInput(context, select);
    const std::string current = Value();
    const bool chosen = std::find(items_.begin(), items_.end(), current) != items_.end();
    // When offered only until chosen, items A and B with current value "C" still get the empty
    // option; with current value "A" they do not.
    offersNoSelection_ = !noSelectionOnlyUntilChosen_ || (!chosen && !items_.empty());
    if (offersNoSelection_) {
        Element& none = select.Add("option").Attribute("value", "");
        none.Text(noSelectionText_);
    }
    for (const auto& item : items_) {
        Element& option = select.Add("option").Attribute("value", item);
        if (item == current) option.Flag("selected");
        option.Text(ShownText(item));
    }
}

void ComboBox::ReadSubmitted(const FormValues& values, const std::string& id) {
    if (!values.Has(id)) return;
    // Only what the list offered is taken: a listed item, or no choice where the empty one was shown.
    const std::string value = values.Get(id);
    const bool listed = value.empty() ? offersNoSelection_ : std::find(items_.begin(), items_.end(), value) != items_.end();
    if (!listed) throw InputRefused("O campo \"" + FriendlyName() + "\" aceita apenas um dos itens da lista.");
    SetValue(value);
}

}  // namespace webform
