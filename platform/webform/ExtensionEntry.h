#pragma once

#include <functional>

#include "extension/extension_interface.h"
#include "webform/Application.h"

namespace webform {

/// Turns the host's request into the framework's, lets the application
/// answer it and writes the answer back. Nothing escapes: any error becomes
/// a 500 answer.
int HandleExtensionRequest(Application& application, ExtensionRequest* request);
/// The same for a library that answers requests by a function of its own.
int HandleExtensionRequest(const std::function<Response(const Request&)>& answer, ExtensionRequest* request);

}  // namespace webform
