#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

namespace host {

/// Makes Poco's HTTP connections, but gives up on a client that sends
/// nothing within the keep-alive timeout. Poco would wait its whole receive
/// timeout for the first request; browsers open such silent spare
/// connections, and each holds a thread while it waits.
class HttpConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
  public:
    HttpConnectionFactory(Poco::Net::HTTPServerParams::Ptr parameters,
                          Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory);

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

  private:
    Poco::Net::HTTPServerParams::Ptr parameters_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr handlerFactory_;
};

}  // namespace host
