#pragma once

#include "webform/Control.h"

namespace webform {

/// A link that opens an address in a named browser window. It does not post
/// to the page; the window gets no opener.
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

    void Render(RenderContext& context, Element& into) override;

    /// The window.open() feature text of the options.
    static std::string Features(const WindowOptions& options);

private:
    std::string caption_;
    std::string address_;
    std::string targetName_;
    WindowOptions window_;
};

}  // namespace webform
