#pragma once

#include "extension/extension_interface.h"
#include "webform/Application.h"

namespace webform {

/// Turns the host's request into the framework's, lets the application
/// answer it and writes the answer back. Nothing escapes: any error becomes
/// a 500 answer.
int HandleExtensionRequest(Application& application, ExtensionRequest* request);

}  // namespace webform
