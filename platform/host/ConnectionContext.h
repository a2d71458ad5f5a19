#pragma once

#include <atomic>

#include "platform/host/ConnectionLimits.h"
#include "platform/host/ExtensionRequestHandler.h"
#include "platform/host/HostMetrics.h"
#include "platform/host/HostSettings.h"
#include "platform/host/WorkerPool.h"

namespace host {

/// What every connection of one host shares, on every I/O thread; it lives as long as the host.
struct ConnectionContext {
    const HostSettings& settings;
    const ExtensionRequestHandler& handler;
    WorkerPool& workers;
    ConnectionLimits& limits;
    HostMetrics& metrics;
    /// Set when the host drains: the site's start address answers 503.
    const std::atomic<bool>& draining;
};

}  // namespace host
