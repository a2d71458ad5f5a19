#pragma once

#include <string>
#include <vector>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostSettings.h"
#include "platform/host/HttpAnswer.h"
#include "platform/host/ReceivedRequest.h"

namespace host {

/// Answers one complete request: outside every library's URL base with 404,
/// "/" with a redirect to the site's base, a HEAD of the site's start address
/// by itself (a GET there starts a session), and everything else by handing it
/// to the library whose base the path is under. Each failure gets a line in the operator's log. Runs on the worker
/// threads, many requests at once.
class ExtensionRequestHandler {
  public:
    /// A library and the base it is served under.
    struct MountedLibrary {
        const ExtensionLibrary* library;
        std::string urlBase;
    };

    /// The site's library first. The libraries and settings must outlive the handler.
    ExtensionRequestHandler(std::vector<MountedLibrary> libraries, const HostSettings& settings);

    /// Never throws: a failure inside the host becomes a 500 answer.
    HttpAnswer Handle(const ReceivedRequest& request) const;

  private:
    HttpAnswer CallExtension(const MountedLibrary& mounted, const ReceivedRequest& request,
                             const std::string& path, const std::string& query) const;
    /// The library whose base is the longest that starts the path (at a "/"), or null.
    const MountedLibrary* LibraryFor(const std::string& path) const;

    std::vector<MountedLibrary> libraries_;
    const HostSettings& settings_;
};

}  // namespace host
