/*
 * Holds lines of text and joins or splits them at line breaks; each edit calls OnChange once,
 * after the lines are updated.
 */
#include "database/StringList.h"

namespace database {

void StringList::Changed() {
    // Calling an empty std::function would throw std::bad_function_call.
    if (OnChange) OnChange();
}

void StringList::Clear() {
    lines_.clear();
    Changed();
}

void StringList::Add(const std::string& line) {
    lines_.push_back(line);
    Changed();
}

std::string StringList::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void StringList::SetText(const std::string& text) {
    lines_.clear();
    std::size_t start = 0;
    // A closing line break adds no empty line: "a\r\n\nb\n" gives "a", "" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        start = end + 1;
    }
    Changed();
}

}  // namespace database
