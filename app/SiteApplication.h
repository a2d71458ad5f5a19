#pragma once

#include <memory>

#include "webform/Application.h"

/// The site as the framework runs it: the login page as main page and the
/// site's controller. Registers the library's resources once.
std::unique_ptr<webform::Application> CreateSiteApplication();
