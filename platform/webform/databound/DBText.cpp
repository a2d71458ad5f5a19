/*
 * Splits the bound field's text into lines at each render and lets TextLines draw them.
 */
#include "webform/databound/DBText.h"

namespace webform {

void DBText::Render(RenderContext& context, Element& into) {
    std::vector<std::string> lines;
    const std::string text = FieldText();
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // Steps over the break, so "a\r\n\r\nb" gives "a", "" and "b", while a final break adds no
        // empty line.
        start = end + 1;
    }
    SetLines(std::move(lines));
    TextLines::Render(context, into);
}

}  // namespace webform
