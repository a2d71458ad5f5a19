#pragma once

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/SharedPtr.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/host/ExtensionRequestHandlerFactory.h"

namespace host {

/// One client's connection: its requests one after the other, each answered
/// by a handler from the factory, with Poco's rules for keep-alive, "100
/// Continue", Date and Server. Unlike Poco's own connection it waits only the
/// keep-alive timeout for the first request (browsers open silent spare
/// connections, and each holds a thread while it waits), and it answers a
/// request whose header cannot be read with a text that says why, then
/// closes: 431 with a page for the visitor when the header passes Poco's
/// limits (a field name over 256 characters, a value over 8192, more than
/// 100 fields), 400 otherwise. Each such refusal gets a line in the operator's
/// log; as Poco forgets what it parsed when it throws, the method and path for
/// that line come from a peek at the start of each request.
class HttpConnection : public Poco::Net::TCPServerConnection {
  public:
    /// urlBase as in HostSettings: the 431 page links to urlBase + "/". A stop
    /// announced by the factory's serverStopped event waits for the running
    /// request, then shuts the socket, which wakes an idle connection.
    HttpConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr parameters,
                   Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory, std::string urlBase);
    ~HttpConnection() override;

    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    /// Never throws: a client that resets or times out ends only its own connection.
    void run() override;

  private:
    class Session;
    struct RequestLine;

    static RequestLine PeekRequestLine(Session& session);
    void ServeRequests();
    /// Returns whether the connection may carry another request.
    bool Answer(Session& session, Poco::Net::HTTPServerRequest& request,
                Poco::Net::HTTPServerResponse& response);
    /// Answers a request whose header could not be read, and logs it.
    void Refuse(Session& session, const RequestLine& line, const Poco::Exception& error);
    std::string ClientAddress();
    void OnServerStopped(const bool& abortCurrent);

    Poco::Net::HTTPServerParams::Ptr parameters_;
    Poco::SharedPtr<ExtensionRequestHandlerFactory> handlerFactory_;
    const std::string urlBase_;
    const std::string serverName_;
    std::atomic<bool> stopped_{false};
    // Held while a request runs, so that a stop waits for it.
    std::mutex requestMutex_;
};

}  // namespace host
