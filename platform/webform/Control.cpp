/*
 * Keeps the layout tree and writes the markup settings that controls share. Layout links are plain
 * pointers held on both sides, parent and child, and always change together here; ownership stays
 * with the container.
 */
#include "webform/Control.h"

#include "webform/Session.h"

namespace webform {

RenderContext::RenderContext(Session& session) : session_(session), resourcePrefix_(session.UrlBase() + "/r/") {}

void Control::SetParent(Control& parent) {
    // Setting the same parent again keeps the control's place among its siblings, where a new
    // append would move it last.
    if (parent_ == &parent) return;
    if (parent_) std::erase(parent_->children_, this);
    parent_ = &parent;
    parent.children_.push_back(this);
}

void Control::LeaveParent() {
    if (parent_) std::erase(parent_->children_, this);
    parent_ = nullptr;
}

const std::string& Control::HtmlId() const {
    // With prefix "A_" and name "Box" the id becomes "A_Box" and is kept; either way the reference
    // returned points into the control itself.
    if (!framedId_.empty()) return framedId_;
    const std::string& prefix = Owner().IdPrefix();
    if (prefix.empty()) return Name();
    framedId_ = prefix + Name();
    return framedId_;
}

namespace {
const char* AlignmentValue(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Left: return "left";
        case TextAlignment::Center: return "center";
        case TextAlignment::Right: return "right";
        case TextAlignment::Default: break;
    }
    // Null makes ApplyCommon write no text-align at all.
    return nullptr;
}
}  // namespace

void Control::ApplyCommon(Element& element) const {
    element.Attribute("id", HtmlId());
    if (!cssClass_.empty()) element.Class(cssClass_);
    if (!font_.family.empty()) element.Style("font-family", font_.family);
    // A size of 10 gives "10pt"; zero or less writes no declaration.
    if (font_.sizePoints > 0) element.Style("font-size", std::to_string(font_.sizePoints) + "pt");
    if (font_.bold) element.Style("font-weight", "bold");
    if (font_.italic) element.Style("font-style", "italic");
    if (!font_.color.empty()) element.Style("color", font_.color);
    if (!backgroundColor_.empty()) element.Style("background-color", backgroundColor_);
    if (width_ > 0) element.Style("width", std::to_string(width_) + "px");
    if (height_ > 0) element.Style("height", std::to_string(height_) + "px");
    if (const char* alignment = AlignmentValue(alignment_)) element.Style("text-align", alignment);
}

void Control::RenderChildren(RenderContext& context, Element& into) const {
    // Children render in the order they were attached, and skipping a hidden one leaves out
    // everything beneath it.
    for (Control* child : children_)
        if (child->Visible()) child->Render(context, into);
}

}  // namespace webform
