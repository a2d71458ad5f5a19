#include "platform/host/WebHost.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>
#include <fmt/format.h>

#include <algorithm>

#include "platform/host/HttpConnectionFactory.h"

namespace host {
namespace {

// How long one read or write inside a request may stall before the
// connection is dropped.
constexpr long kTransferTimeoutSeconds = 30;
constexpr int kListenBacklog = 64;

// Not Poco's binding constructor: it also sets SO_REUSEPORT, with which a
// second host on a taken port starts and shares its clients instead of failing.
Poco::Net::ServerSocket Listen(const HostSettings& settings) {
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress(settings.address, settings.port), true, false);
    socket.listen(kListenBacklog);
    return socket;
}

}  // namespace

WebHost::WebHost(const HostSettings& settings, const ExtensionLibrary& library)
    : settings_(settings),
      threadPool_(static_cast<int>(std::min(2u, settings.threads)), static_cast<int>(settings.threads)),
      socket_(Listen(settings)),
      port_(socket_.address().port()),
      handlerFactory_(new ExtensionRequestHandlerFactory(library, settings)) {
    Poco::Net::HTTPServerParams::Ptr parameters = new Poco::Net::HTTPServerParams;
    parameters->setMaxThreads(static_cast<int>(settings.threads));
    parameters->setMaxQueued(static_cast<int>(settings.queue));
    parameters->setKeepAlive(true);
    parameters->setKeepAliveTimeout(Poco::Timespan(static_cast<long>(settings.keepAliveSeconds), 0));
    parameters->setTimeout(Poco::Timespan(kTransferTimeoutSeconds, 0));
    parameters->setSoftwareVersion("");

    server_ = std::make_unique<Poco::Net::TCPServer>(
        new HttpConnectionFactory(parameters, handlerFactory_, settings.urlBase), threadPool_, socket_,
        parameters);
    server_->start();
}

WebHost::~WebHost() {
    Stop();
}

std::string WebHost::SiteUrl() const {
    const bool isIpv6 = settings_.address.find(':') != std::string::npos;
    return isIpv6 ? fmt::format("http://[{}]:{}{}/", settings_.address, port_, settings_.urlBase)
                  : fmt::format("http://{}:{}{}/", settings_.address, port_, settings_.urlBase);
}

void WebHost::Stop() {
    if (stopped_) return;
    stopped_ = true;
    server_->stop();
    socket_.close();
    handlerFactory_->NotifyServerStopped();
    threadPool_.joinAll();
}

}  // namespace host
