#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/tests/ChildProcess.h"

// A client for the real webhost executable, started with the test extension.
namespace host::testing {

using namespace std::chrono_literals;

inline constexpr auto kStartTimeout = 10s;
inline constexpr auto kExitTimeout = 10s;
inline const Poco::Timespan kSocketTimeout(5, 0);

std::string ReadFile(const std::filesystem::path& path);

bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout);

/// webhost running with the test extension on a port of its choice.
struct RunningHost {
    std::unique_ptr<ChildProcess> process;
    std::uint16_t port = 0;
    std::string siteUrl;
    /// With --metrics-port among the arguments: where /metrics and /health are.
    std::uint16_t metricsPort = 0;
};

/// Starts webhost on a free port with the test extension and arguments.
/// Throws std::runtime_error when it does not report where it listens.
RunningHost StartHost(std::vector<std::string> arguments, const std::vector<std::string>& environment = {});

/// The same with a library and a program of its own (a wrapper such as taskset, whose first arguments come
/// before webhost's).
RunningHost StartHostWith(const std::string& library, std::vector<std::string> arguments,
                          const std::vector<std::string>& environment = {},
                          const std::vector<std::string>& wrapper = {});

struct Request {
    Request(std::string method, std::string target, std::string body = {})
        : method(std::move(method)), target(std::move(target)), body(std::move(body)) {}
    Request& Chunked() {
        chunked = true;
        return *this;
    }
    /// A Content-Length that differs from what is sent.
    Request& Announcing(std::int64_t length) {
        announcedLength = length;
        return *this;
    }
    Request& Header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }

    std::string method;
    std::string target;
    std::string body;
    bool chunked = false;
    std::optional<std::int64_t> announcedLength;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Answer {
    int status = 0;
    std::string reason;
    std::string body;
    std::multimap<std::string, std::string> headers;
    /// Everything received, from RawExchange only.
    std::string raw;

    std::string Header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool Has(const std::string& name) const { return headers.count(name) > 0; }
};

/// One request and its answer on an open session.
Answer Exchange(Poco::Net::HTTPClientSession& session, const Request& request);

/// One request on a new connection.
Answer Send(std::uint16_t port, const Request& request);

/// Sends bytes exactly as given, then maybe ends the sending side, and reads
/// until the host closes the connection; the first answer is parsed.
Answer RawExchange(std::uint16_t port, const std::string& request, bool thenStopSending = false);

/// The test extension's echo: one `name=value` line per field.
std::map<std::string, std::string> ParseEcho(const std::string& body);

}  // namespace host::testing
