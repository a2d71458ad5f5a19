/*
 * Draws an image, alone or, when OnClick is set, inside a button that MakeClickable prepares.
 */
#include "webform/controls/ImageFile.h"

namespace webform {

void ImageFile::Render(RenderContext& context, Element& into) {
    Element image("img");
    // A button's picture is its only name.
    const std::string& alternative = alternativeText_.empty() && OnClick ? Hint() : alternativeText_;
    image.Attribute("src", context.ResourcePrefix(), imageName_).Attribute("alt", alternative);
    if (Width() > 0) image.Attribute("width", std::to_string(Width()));
    if (Height() > 0) image.Attribute("height", std::to_string(Height()));
    // The common attributes and the hint go on the outermost element: here the image itself, below
    // the button, whose hint MakeClickable adds.
    if (!OnClick) {
        ApplyCommon(image);
        if (!Hint().empty()) image.Attribute("title", Hint());
        into.Add(std::move(image));
        return;
    }
    Element& button = into.Add("button").Attribute("type", "button").Class("wf-image-button");
    ApplyCommon(button);
    MakeClickable(context, button);
    button.Add(std::move(image));
}

}  // namespace webform
