#pragma once

#include <functional>
#include <string>
#include <vector>

namespace database {

/// Lines of text, such as a query's SQL; OnChange runs after every change.
class StringList {
  public:
    void Clear();
    void Add(const std::string& line);
    /// The lines, each followed by a line break.
    std::string Text() const;
    /// Replaces the lines by those of text (split at line breaks).
    void SetText(const std::string& text);
    std::size_t Count() const { return lines_.size(); }
    const std::string& operator[](std::size_t index) const { return lines_[index]; }
    const std::vector<std::string>& Lines() const { return lines_; }

    std::function<void()> OnChange;

  private:
    void Changed();

    std::vector<std::string> lines_;
};

}  // namespace database
