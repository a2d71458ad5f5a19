#pragma once

#include "webform/Control.h"

namespace webform {

/// A box that lays out the controls placed in it.
class Region : public Control {
public:
    /// How the children flow: one under the other, side by side, or a two-column grid.
    enum class Layout { Column, Row, Grid };

    Region(Container& owner, std::string name, Layout layout = Layout::Column)
        : Control(owner, std::move(name)), layout_(layout) {}

    void SetLayout(Layout layout) { layout_ = layout; }
    /// Makes the box a navigation part of the page, named for readers (empty: a plain box).
    void SetNavigation(std::string name) { navigation_ = std::move(name); }

    void Render(RenderContext& context, Element& into) override;

private:
    Layout layout_;
    std::string navigation_;
};

}  // namespace webform
