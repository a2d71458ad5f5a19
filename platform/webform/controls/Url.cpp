/*
 * Renders an anchor that opens its address in a chosen window and carries the window's options as
 * a feature text in a data attribute.
 */
#include "webform/controls/Url.h"

namespace webform {

std::string Url::Features(const WindowOptions& options) {
    std::string features;
    const auto add = [&](const std::string& item) {
        if (!features.empty()) features += ',';
        features += item;
    };
    add(std::string("resizable=") + (options.resizable ? "yes" : "no"));
    add(std::string("scrollbars=") + (options.scrollBars ? "yes" : "no"));
    add(std::string("toolbar=") + (options.toolBar ? "yes" : "no"));
    // A size of 0 is left out; the default options with width 600 give
    // "resizable=yes,scrollbars=yes,toolbar=yes,width=600".
    if (options.width > 0) add("width=" + std::to_string(options.width));
    if (options.height > 0) add("height=" + std::to_string(options.height));
    return features;
}

void Url::Render(RenderContext&, Element& into) {
    Element& link = into.Add("a").Class("wf-url");
    ApplyCommon(link);
    link.Attribute("href", address_);
    // Without a name, "_blank" asks for a new window at each click.
    link.Attribute("target", targetName_.empty() ? "_blank" : targetName_);
    if (openerKept_) {
        // "noreferrer" would cut the opener too.
        link.Attribute("referrerpolicy", "no-referrer").Attribute("data-wf-opener", "");
    } else {
        link.Attribute("rel", "noopener noreferrer");
    }
    link.Attribute("data-wf-window", Features(window_));
    link.Text(caption_);
}

}  // namespace webform
