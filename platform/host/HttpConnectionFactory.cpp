#include "platform/host/HttpConnectionFactory.h"

#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/TCPServerConnection.h>

#include <utility>

namespace host {
namespace {

class FirstRequestWaitingConnection : public Poco::Net::TCPServerConnection {
  public:
    FirstRequestWaitingConnection(const Poco::Net::StreamSocket& socket,
                                  Poco::Net::HTTPServerParams::Ptr parameters,
                                  Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory)
        : TCPServerConnection(socket),
          parameters_(std::move(parameters)),
          handlerFactory_(std::move(handlerFactory)) {}

    void run() override {
        try {
            if (!socket().poll(parameters_->getKeepAliveTimeout(), Poco::Net::Socket::SELECT_READ)) return;
            Poco::Net::HTTPServerConnection connection(socket(), parameters_, handlerFactory_);
            connection.run();
        } catch (...) {
            // A client that resets or times out ends only its own connection.
        }
    }

  private:
    Poco::Net::HTTPServerParams::Ptr parameters_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory_;
};

}  // namespace

HttpConnectionFactory::HttpConnectionFactory(Poco::Net::HTTPServerParams::Ptr parameters,
                                             Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory)
    : parameters_(std::move(parameters)), handlerFactory_(std::move(handlerFactory)) {}

Poco::Net::TCPServerConnection* HttpConnectionFactory::createConnection(
    const Poco::Net::StreamSocket& socket) {
    return new FirstRequestWaitingConnection(socket, parameters_, handlerFactory_);
}

}  // namespace host
