#pragma once

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/SharedPtr.h>

#include <string>

#include "platform/host/ExtensionRequestHandlerFactory.h"

namespace host {

/// Makes an HttpConnection for each accepted client.
class HttpConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
  public:
    /// urlBase as in HostSettings, for the pages the connections give themselves.
    HttpConnectionFactory(Poco::Net::HTTPServerParams::Ptr parameters,
                          Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory,
                          std::string urlBase);

    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

  private:
    Poco::Net::HTTPServerParams::Ptr parameters_;
    Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory_;
    std::string urlBase_;
};

}  // namespace host
