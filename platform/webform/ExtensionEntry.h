#pragma once

#include <functional>
#include <string>

#include "extension/extension_interface.h"
#include "webform/Application.h"

namespace webform {

/// Turns the host's request into the framework's, lets the application
/// answer it and writes the answer back. Nothing escapes: any error becomes
/// a 500 answer.
int HandleExtensionRequest(Application& application, ExtensionRequest* request);
/// The same for a library that answers requests by a function of its own.
int HandleExtensionRequest(const std::function<Response(const Request&)>& answer, ExtensionRequest* request);

/// What the library's GetExtensionHealth asks: true when the library can serve; otherwise false and, in
/// why, what is wrong. Without one set the library reports itself healthy. May throw (unhealthy then).
using HealthCheck = std::function<bool(std::string& why)>;
void SetHealthCheck(HealthCheck check);

}  // namespace webform

// The optional entry points every library built on the framework offers the host (extension_interface.h):
// its resources (webform::Resources), its metrics (platform::metrics::Registry::Default()) and its health.
extern "C" {
__attribute__((visibility("default"))) int GetExtensionResources(const ExtensionResourceList* list);
__attribute__((visibility("default"))) int GetExtensionMetrics(const ExtensionWriter* writer);
__attribute__((visibility("default"))) int GetExtensionHealth(const ExtensionWriter* writer);
}
