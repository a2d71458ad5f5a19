#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

/// How the web host runs: where it listens, which extension libraries it
/// serves and under which URL bases, and the limits that keep one client from
/// starving the others.
struct HostSettings {
    /// A further library and the URL base it is served under.
    struct Mount {
        std::string libraryPath;
        std::string urlBase;
        bool operator==(const Mount&) const = default;
    };

    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;
    /// Absolute path of the site's extension library: the first one named.
    std::string libraryPath;
    /// "" serves the site at "/"; otherwise starts with "/" and has no trailing "/".
    std::string urlBase;
    /// Libraries named after the first, each under a base of its own (a request goes to the library whose
    /// base is the longest that starts its path).
    std::vector<Mount> moreLibraries;
    /// Threads that read and write every connection, each with its own event loop; 0 for one per CPU the
    /// process may run on.
    unsigned ioThreads = 0;
    /// Threads that call the library; connections cost none.
    unsigned threads = 32;
    /// Threads there may be while requests wait and every thread is held (by requests blocked on the
    /// database, say); never fewer than threads.
    unsigned maxThreads = 512;
    /// Complete requests waiting for a thread; beyond them the answer is 503.
    unsigned queue = 1024;
    /// How long a connection may wait for its next request.
    unsigned keepAliveSeconds = 15;
    /// How long a request's whole header may take from its first byte.
    unsigned headerSeconds = 10;
    /// How long a body, or the sending of an answer, may take beyond the time
    /// its size needs at minBytesPerSecond.
    unsigned bodySeconds = 20;
    std::size_t minBytesPerSecond = 4096;
    std::size_t maxConnections = 10000;
    std::size_t maxConnectionsPerClient = 256;
    /// The proxy whose X-Forwarded-For names the client; "" believes no one.
    std::string trustedProxy;
    std::size_t maxRequestBytes = 1024 * 1024;
    /// The host sits behind a TLS proxy: requests reached it over HTTPS.
    bool behindHttps = false;
    /// Absolute path of the file the operator's log is appended to; "" keeps it on standard error.
    std::string logPath;
    /// This host's name among several serving one database; "" for a single host.
    std::string node;
    /// On SIGTERM or SIGINT, how long the requests in flight may take to finish before they are cut.
    unsigned drainSeconds = 20;
    /// Where /metrics and /health are served, on a listener of their own; none without a port (0 picks one).
    std::optional<std::uint16_t> metricsPort;
    std::string metricsAddress = "127.0.0.1";
    bool helpRequested = false;

    bool operator==(const HostSettings&) const = default;

    /// Reads the command line (program name left out). `--settings FILE`
    /// reads `name = value` lines first (`#` starts a comment line); the
    /// command line overrides them, and libraries it names replace the file's.
    /// Each `library` after the first adds a library; a `url-base` is that of
    /// the library named last before it (of the site when none was). A
    /// relative library or log path is taken from the current folder on the
    /// command line and from the file's folder in a settings file. With
    /// `--help` nothing else is checked.
    /// Throws std::invalid_argument naming the bad option or line.
    static HostSettings FromCommandLine(const std::vector<std::string>& arguments);

    /// The text `--help` prints.
    static std::string Usage();

    /// ioThreads, or the CPUs this process may run on when it is 0.
    unsigned IoThreadCount() const;
};

}  // namespace host
