/*
 * Creates the handler for each request that Poco's server accepts and passes the server's stop on
 * to its connections.
 */
#include "platform/host/ExtensionRequestHandlerFactory.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <utility>

#include "platform/host/ExtensionRequestHandler.h"

namespace host {

// Keeps its own copy of the settings but only a reference to the library.
ExtensionRequestHandlerFactory::ExtensionRequestHandlerFactory(const ExtensionLibrary& library,
                                                               HostSettings settings)
    : library_(library), settings_(std::move(settings)) {}

// Poco owns the returned handler and deletes it after the request.
Poco::Net::HTTPRequestHandler* ExtensionRequestHandlerFactory::createRequestHandler(
    const Poco::Net::HTTPServerRequest& request) {
    // Poco sends "100 Continue" only while the status is still 200.
    if (request.getExpectContinue() &&
        ExtensionRequestHandler::AnnouncesTooLargeBody(request, settings_.maxRequestBytes))
        request.response().setStatus(Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
    return new ExtensionRequestHandler(library_, settings_);
}

void ExtensionRequestHandlerFactory::NotifyServerStopped() {
    // The false is Poco's abortCurrent argument. Subscribers run on the calling thread, so this
    // returns after they have.
    serverStopped(this, false);
}

}  // namespace host
