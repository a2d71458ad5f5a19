#pragma once

#include <vector>

#include "webform/Control.h"

namespace webform {

/// Multi-line text shown as it is: line breaks and blanks kept.
class TextLines : public Control {
public:
    TextLines(Container& owner, std::string name) : Control(owner, std::move(name)) {}

    const std::vector<std::string>& Lines() const { return lines_; }
    void SetLines(std::vector<std::string> lines) { lines_ = std::move(lines); }

    void Render(RenderContext& context, Element& into) override;

private:
    std::vector<std::string> lines_;
};

}  // namespace webform
