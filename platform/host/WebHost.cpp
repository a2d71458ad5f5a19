#include "platform/host/WebHost.h"

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include <stdexcept>
#include <utility>

#include "common/Log.h"

namespace host {
namespace {

using boost::asio::ip::tcp;

constexpr auto kSweepPeriod = std::chrono::milliseconds(200);
// A request that waits this long while every worker is held gets a worker of its own.
constexpr auto kStallPatience = std::chrono::milliseconds(50);
// A full file table must not turn the accept loop into a busy loop.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
constexpr auto kRefusalLogPeriod = std::chrono::seconds(10);

tcp::endpoint Endpoint(boost::asio::io_context& loop, const HostSettings& settings) {
    boost::system::error_code error;
    const auto results = tcp::resolver(loop).resolve(settings.address, std::to_string(settings.port),
                                                     tcp::resolver::numeric_service, error);
    if (error || results.empty())
        throw std::runtime_error(fmt::format("cannot use the address '{}': {}", settings.address,
                                             error ? error.message() : "no such host"));
    return results.begin()->endpoint();
}

// SO_REUSEADDR only, never SO_REUSEPORT: with that a second host on a taken
// port would start and silently share its clients.
tcp::acceptor Listen(boost::asio::io_context& loop, const HostSettings& settings) {
    const tcp::endpoint endpoint = Endpoint(loop, settings);
    tcp::acceptor acceptor(loop);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
    if (error)
        throw std::runtime_error(
            fmt::format("cannot listen on {} port {}: {}", settings.address, settings.port, error.message()));
    return acceptor;
}

std::string AddressText(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::vector<ExtensionRequestHandler::MountedLibrary> Mounted(const HostSettings& settings,
                                                             const ExtensionLibrary& library,
                                                             const std::vector<const ExtensionLibrary*>& more) {
    if (more.size() != settings.moreLibraries.size())
        throw std::logic_error("the host was given another number of libraries than its settings name");
    std::vector<ExtensionRequestHandler::MountedLibrary> mounted{{&library, settings.urlBase}};
    for (std::size_t index = 0; index < more.size(); ++index)
        mounted.push_back({more[index], settings.moreLibraries[index].urlBase});
    return mounted;
}

}  // namespace

WebHost::WebHost(const HostSettings& settings, const ExtensionLibrary& library) : WebHost(settings, library, {}) {}

WebHost::WebHost(const HostSettings& settings, const ExtensionLibrary& library,
                 const std::vector<const ExtensionLibrary*>& moreLibraries)
    : settings_(settings),
      handler_(Mounted(settings_, library, moreLibraries), settings_),
      loop_(1),
      acceptor_(Listen(loop_, settings_)),
      port_(acceptor_.local_endpoint().port()),
      sweepTimer_(loop_),
      acceptRetryTimer_(loop_),
      limits_(settings_.maxConnections, settings_.maxConnectionsPerClient, settings_.trustedProxy),
      workers_(settings_.threads, settings_.queue, settings_.maxThreads),
      context_{settings_, handler_, workers_, limits_, loop_} {
    Accept();
    Sweep();
    loopThread_ = std::thread([this] {
        ScheduleAsBatchThread();
        loop_.run();
    });
}

WebHost::~WebHost() {
    Stop();
}

std::string WebHost::SiteUrl() const {
    const bool isIpv6 = settings_.address.find(':') != std::string::npos;
    return isIpv6 ? fmt::format("http://[{}]:{}{}/", settings_.address, port_, settings_.urlBase)
                  : fmt::format("http://{}:{}{}/", settings_.address, port_, settings_.urlBase);
}

void WebHost::Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error == boost::asio::error::operation_aborted || stopping_) return;
        if (error) {
            platform::log::Warning("webhost", fmt::format("conexão não aceita: {}", error.message()));
            acceptRetryTimer_.expires_after(kAcceptRetryDelay);
            acceptRetryTimer_.async_wait([this](const boost::system::error_code& waitError) {
                if (!waitError && !stopping_) Accept();
            });
            return;
        }
        OnAccepted(std::move(socket));
        Accept();
    });
}

void WebHost::OnAccepted(tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error) return;  // Reset before it was accepted.
    std::string address = AddressText(peer.address());
    if (!limits_.Admit(address)) {
        RefuseAtCapacity(socket, address);
        return;
    }
    // Each answer goes out in one write; nothing is gained by waiting for more.
    socket.set_option(tcp::no_delay(true), error);
    auto connection = std::make_shared<HttpConnection>(std::move(socket), std::move(address), context_);
    connections_.insert(connection);
    connection->Start();
}

void WebHost::RefuseAtCapacity(tcp::socket& socket, const std::string& address) {
    HttpAnswer answer =
        HttpAnswer::Text(503, "Conexões demais; tente de novo. / Too many connections; try again.\n");
    answer.headers.emplace_back("Retry-After", "1");
    answer.close = true;
    const std::string bytes = answer.Serialize(false, false);
    boost::system::error_code error;
    // A fresh socket's send buffer takes it whole, without waiting.
    socket.non_blocking(true, error);
    socket.send(boost::asio::buffer(bytes), 0, error);
    socket.shutdown(tcp::socket::shutdown_both, error);
    socket.close(error);

    // One line now and then, however many are refused.
    ++refusedSinceLog_;
    const auto now = HttpConnection::Clock::now();
    if (now - lastRefusalLog_ >= kRefusalLogPeriod) {
        platform::log::Warning("webhost",
                               fmt::format("{} conexões recusadas por limite (a última de {}; {} abertas)",
                                           refusedSinceLog_, address, limits_.Open()));
        refusedSinceLog_ = 0;
        lastRefusalLog_ = now;
    }
}

void WebHost::Sweep() {
    // Workers held by requests that block (a database that does not answer) must not hold up the rest.
    if (const unsigned started = workers_.GrowIfStalled(kStallPatience); started > 0)
        platform::log::Warning("webhost", fmt::format("todos os atendentes ocupados: mais {} (agora {})", started,
                                                       workers_.Threads()));
    const auto now = HttpConnection::Clock::now();
    for (auto it = connections_.begin(); it != connections_.end();) {
        (*it)->CheckDeadline(now);
        it = (*it)->Closed() ? connections_.erase(it) : std::next(it);
    }
    // The loop ends when nothing is left to do.
    if (stopping_ && workersStopped_ && connections_.empty()) return;
    sweepTimer_.expires_after(kSweepPeriod);
    sweepTimer_.async_wait([this](const boost::system::error_code& error) {
        if (!error) Sweep();
    });
}

void WebHost::Stop() {
    if (stopped_) return;
    stopped_ = true;
    boost::asio::post(loop_, [this] {
        stopping_ = true;
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptRetryTimer_.cancel();
        for (const auto& connection : connections_) connection->Stop();
    });
    // Every answer a worker posts is queued on the loop before this returns.
    workers_.Stop();
    boost::asio::post(loop_, [this] { workersStopped_ = true; });
    loopThread_.join();
}

}  // namespace host
