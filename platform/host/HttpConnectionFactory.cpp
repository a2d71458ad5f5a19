/*
 * Supplies the Poco server with a connection object for each accepted socket. Each one is built
 * from the same parameters, handler factory and URL base, which the factory holds, the first two
 * by reference-counted pointer, for its whole life.
 */
#include "platform/host/HttpConnectionFactory.h"

#include <utility>

#include "platform/host/HttpConnection.h"

namespace host {

HttpConnectionFactory::HttpConnectionFactory(Poco::Net::HTTPServerParams::Ptr parameters,
                                             Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory,
                                             std::string urlBase)
    : parameters_(std::move(parameters)),
      handlerFactory_(std::move(handlerFactory)),
      urlBase_(std::move(urlBase)) {}

Poco::Net::TCPServerConnection* HttpConnectionFactory::createConnection(
    const Poco::Net::StreamSocket& socket) {
    return new HttpConnection(socket, parameters_, handlerFactory_, urlBase_);
}

}  // namespace host
