#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostSettings.h"

namespace host {

/// Makes one ExtensionRequestHandler per request.
class ExtensionRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
  public:
    /// The library must outlive the factory and every handler it made.
    ExtensionRequestHandlerFactory(const ExtensionLibrary& library, HostSettings settings);

    /// Never returns null. A request that announces a body beyond the limit
    /// gets its 413 status here, so no "100 Continue" invites the body.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

    /// Tells every open connection that the server stops: each waits for its
    /// running request, then shuts its socket (which wakes the idle ones).
    void NotifyServerStopped();

    /// What NotifyServerStopped() raises; each HttpConnection follows it.
    using Poco::Net::HTTPRequestHandlerFactory::serverStopped;

  private:
    const ExtensionLibrary& library_;
    const HostSettings settings_;
};

}  // namespace host
