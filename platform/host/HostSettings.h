#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

/// How the web host runs: where it listens, which extension library it
/// serves and under which URL base, and the limits that keep one client from
/// starving the others.
struct HostSettings {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;
    /// Absolute path of the extension library.
    std::string libraryPath;
    /// "" serves the site at "/"; otherwise starts with "/" and has no trailing "/".
    std::string urlBase;
    unsigned threads = 64;
    unsigned queue = 256;
    unsigned keepAliveSeconds = 2;
    std::size_t maxRequestBytes = 1024 * 1024;
    /// The host sits behind a TLS proxy: requests reached it over HTTPS.
    bool behindHttps = false;
    /// Absolute path of the file the operator's log is appended to; "" keeps it on standard error.
    std::string logPath;
    bool helpRequested = false;

    bool operator==(const HostSettings&) const = default;

    /// Reads the command line (program name left out). `--settings FILE`
    /// reads `name = value` lines first (`#` starts a comment line); the
    /// command line overrides them. A relative library or log path is taken
    /// from the current folder on the command line and from the file's folder
    /// in a settings file. With `--help` nothing else is checked.
    /// Throws std::invalid_argument naming the bad option or line.
    static HostSettings FromCommandLine(const std::vector<std::string>& arguments);

    /// The text `--help` prints.
    static std::string Usage();
};

}  // namespace host
