#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostMetrics.h"
#include "platform/host/HostSettings.h"
#include "platform/host/HttpAnswer.h"
#include "platform/host/ReceivedRequest.h"
#include "platform/host/StaticFiles.h"

namespace host {

/// Answers complete requests. On the I/O thread it decides where each goes
/// and answers what needs no library: outside every library's URL base with
/// 404, "/" with a redirect to the site's base, a HEAD of the site's start
/// address (a GET there starts a session), a library's static file from
/// memory, and while the host drains the site's start address with 503. The
/// rest it hands to the library whose base the path is under, on a worker
/// thread, many requests at once. Each failure gets a line in the operator's log.
class ExtensionRequestHandler {
  public:
    /// Where a library's answer in pieces goes, called on the worker thread that calls the library.
    class AnswerSink {
      public:
        virtual ~AnswerSink() = default;
        /// The answer's status and headers (no body); false when the client is gone.
        virtual bool Begin(HttpAnswer head) = 0;
        /// The next piece of the body; may wait for the client. False when it is gone or wants none.
        virtual bool Write(std::string_view piece) = 0;
    };

    /// A library and the base it is served under.
    struct MountedLibrary {
        const ExtensionLibrary* library;
        std::string urlBase;
    };

    /// Where a request goes.
    struct Route {
        /// The library the path is under (its index, the site's 0), or HostMetrics::kNoLibrary.
        std::size_t library = HostMetrics::kNoLibrary;
        /// The host's own answer, when it gives one...
        std::optional<HttpAnswer> answer;
        /// ...or one of the library's files...
        const StaticFiles::File* file = nullptr;
        /// ...or else the library is called, with the path after its base and the query.
        std::string path;
        std::string query;
    };

    /// The site's library first; their static files are taken now. The
    /// libraries, settings and metrics must outlive the handler.
    ExtensionRequestHandler(std::vector<MountedLibrary> libraries, const HostSettings& settings,
                            HostMetrics& metrics);

    /// On the I/O thread; never throws (a failure becomes a 500 answer).
    Route RouteOf(const ReceivedRequest& request, bool draining) const;

    /// Calls the route's library on a worker thread; never throws: a failure
    /// inside the host, or no answer from the library, becomes a 500 answer.
    /// With a sink the library may answer in pieces through it: the answer
    /// returned then says sentInPieces and holds nothing else.
    HttpAnswer Call(const ReceivedRequest& request, const Route& route, AnswerSink* sink = nullptr) const;

    const std::vector<MountedLibrary>& Libraries() const { return libraries_; }

    /// How many static files the libraries offered, all in all.
    std::size_t StaticFileCount() const;

  private:
    Route Routed(const ReceivedRequest& request, bool draining) const;
    HttpAnswer Failure(const ReceivedRequest& request, Refusal reason, const std::string& description) const;
    /// The library whose base is the longest that starts the path (at a "/"), or kNoLibrary.
    std::size_t LibraryFor(const std::string& path) const;

    std::vector<MountedLibrary> libraries_;
    std::vector<StaticFiles> files_;
    const HostSettings& settings_;
    HostMetrics& metrics_;
};

}  // namespace host
