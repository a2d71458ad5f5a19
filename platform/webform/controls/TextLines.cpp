/*
 * Renders the lines as one text in a div, with a line break between lines but none before the
 * first or after the last.
 */
#include "webform/controls/TextLines.h"

namespace webform {

void TextLines::Render(RenderContext&, Element& into) {
    Element& text = into.Add("div").Class("wf-text");
    ApplyCommon(text);
    std::string joined;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) joined += '\n';
        joined += lines_[i];
    }
    text.Text(joined);
}

}  // namespace webform
