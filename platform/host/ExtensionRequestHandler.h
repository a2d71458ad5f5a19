#pragma once

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostSettings.h"
#include "platform/host/HttpAnswer.h"
#include "platform/host/ReceivedRequest.h"

namespace host {

/// Answers one complete request: outside the URL base with 404, "/" with a
/// redirect to the base, a HEAD of the start address by itself (a GET there
/// starts a session), and everything else by handing it to the extension
/// library. Each failure gets a line in the operator's log. Runs on the worker
/// threads, many requests at once.
class ExtensionRequestHandler {
  public:
    /// Both must outlive the handler.
    ExtensionRequestHandler(const ExtensionLibrary& library, const HostSettings& settings);

    /// Never throws: a failure inside the host becomes a 500 answer.
    HttpAnswer Handle(const ReceivedRequest& request) const;

  private:
    HttpAnswer CallExtension(const ReceivedRequest& request, const std::string& path,
                             const std::string& query) const;

    const ExtensionLibrary& library_;
    const HostSettings& settings_;
};

}  // namespace host
