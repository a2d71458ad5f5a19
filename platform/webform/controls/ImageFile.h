#pragma once

#include "webform/controls/ClickControl.h"

namespace webform {

/// An image of the site's resources; with a click handler it is an image button.
class ImageFile : public ClickControl {
public:
    ImageFile(Container& owner, std::string name, std::string imageName = {})
        : ClickControl(owner, std::move(name)), imageName_(std::move(imageName)) {}

    const std::string& ImageName() const { return imageName_; }
    void SetImageName(std::string name) { imageName_ = std::move(name); }
    /// Alternative text for readers that show no images; an image button without one says its hint.
    void SetAlternativeText(std::string text) { alternativeText_ = std::move(text); }

    void Render(RenderContext& context, Element& into) override;

private:
    std::string imageName_;
    std::string alternativeText_;
};

}  // namespace webform
