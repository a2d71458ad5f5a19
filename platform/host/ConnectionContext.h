#pragma once

#include <boost/asio/io_context.hpp>

#include "platform/host/ConnectionLimits.h"
#include "platform/host/ExtensionRequestHandler.h"
#include "platform/host/HostSettings.h"
#include "platform/host/WorkerPool.h"

namespace host {

/// What every connection of one host shares; it lives as long as the host.
struct ConnectionContext {
    const HostSettings& settings;
    const ExtensionRequestHandler& handler;
    WorkerPool& workers;
    /// Touched on the loop only.
    ConnectionLimits& limits;
    /// The event loop: one thread runs every connection's reads and writes.
    boost::asio::io_context& loop;
};

}  // namespace host
