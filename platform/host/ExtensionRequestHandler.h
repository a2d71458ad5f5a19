#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <optional>
#include <string>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostSettings.h"

namespace host {

/// Answers one request: outside the URL base with 404, "/" with a redirect
/// to the base, a body beyond the limit with 413, and everything else by
/// handing it to the extension library. Each refusal but the 404 and each
/// failure gets a line in the operator's log.
class ExtensionRequestHandler : public Poco::Net::HTTPRequestHandler {
  public:
    /// Both must outlive the handler.
    ExtensionRequestHandler(const ExtensionLibrary& library, const HostSettings& settings);

    /// Never throws: a failure becomes a 500 answer when nothing was sent yet.
    void handleRequest(Poco::Net::HTTPServerRequest& request,
                       Poco::Net::HTTPServerResponse& response) override;

    /// True when the request announces a body beyond the limit, so the answer
    /// can be given before the client sends it.
    static bool AnnouncesTooLargeBody(const Poco::Net::HTTPServerRequest& request,
                                      std::size_t maxRequestBytes);

  private:
    std::optional<std::string> ReadBody(Poco::Net::HTTPServerRequest& request,
                                        Poco::Net::HTTPServerResponse& response) const;
    void RefuseTooLarge(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) const;
    void CallExtension(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                       const std::string& path, const std::string& query, const std::string& body) const;

    const ExtensionLibrary& library_;
    const HostSettings& settings_;
};

}  // namespace host
