#pragma once

#include "webform/Control.h"

namespace webform {

/// A link that opens an address in a named browser window. It does not post
/// to the page and sends no referrer; the window gets no opener unless the
/// link keeps it.
class Url : public Control {
public:
    struct WindowOptions {
        bool resizable = true;
        bool scrollBars = true;
        bool toolBar = true;
        int width = 0;
        int height = 0;
    };

    Url(Container& owner, std::string name, std::string caption = {})
        : Control(owner, std::move(name)), caption_(std::move(caption)) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }
    const std::string& Address() const { return address_; }
    void SetAddress(std::string address) { address_ = std::move(address); }
    const std::string& TargetName() const { return targetName_; }
    void SetTargetName(std::string name) { targetName_ = std::move(name); }
    WindowOptions& Window() { return window_; }
    /// The window may reach this one (its opener): what lets a window on another site be found again by
    /// its name, so that the next click reuses it. For pages of a site the society trusts.
    void SetOpenerKept(bool kept) { openerKept_ = kept; }
    bool OpenerKept() const { return openerKept_; }

    void Render(RenderContext& context, Element& into) override;

    /// The window.open() feature text of the options.
    static std::string Features(const WindowOptions& options);

private:
    std::string caption_;
    std::string address_;
    std::string targetName_;
    WindowOptions window_;
    bool openerKept_ = false;
};

}  // namespace webform
