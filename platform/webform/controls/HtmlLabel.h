#pragma once

#include "webform/Control.h"

namespace webform {

/// A label whose text is HTML by design: written as it is, never from user input.
class HtmlLabel : public Control {
public:
    HtmlLabel(Container& owner, std::string name, std::string html = {})
        : Control(owner, std::move(name)), html_(std::move(html)) {}

    const std::string& Html() const { return html_; }
    void SetHtml(std::string html) { html_ = std::move(html); }

    void Render(RenderContext& context, Element& into) override;

private:
    std::string html_;
};

}  // namespace webform
