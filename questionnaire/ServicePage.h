#pragma once

#include <string>

#include "webform/Element.h"
#include "webform/Response.h"

/// One page of the questionnaire service: its content is built as elements
/// and written as one escaped HTML document with the service's style sheet,
/// readable without scripts and printable.
class ServicePage {
  public:
    /// urlBase is where the service is served, for its style sheet.
    ServicePage(std::string title, const std::string& urlBase);

    /// The main content, under the page's heading.
    webform::Element& Main() { return *main_; }

    webform::Response ToResponse(int status = 200) const;

  private:
    std::string title_;
    std::string styleSheet_;
    webform::Element body_{"body"};
    webform::Element* main_;
};
