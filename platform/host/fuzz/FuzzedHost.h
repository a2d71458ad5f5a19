#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/WebHost.h"
#include "platform/host/tests/TemporaryFolder.h"

namespace host::fuzz {

/// Stops the run with the message and the input libFuzzer saves: what must hold did not.
[[noreturn]] void Fail(std::string_view what);

/// The web host in this process, on a free loopback port, serving the host
/// tests' stand-in site under /certificacao, as the fuzz targets drive it.
/// The operator's log is checked, not shown: each line must be one line.
class FuzzedHost {
  public:
    /// Started at the first call, stopped when the process exits.
    static FuzzedHost& Instance();

    FuzzedHost(const FuzzedHost&) = delete;
    FuzzedHost& operator=(const FuzzedHost&) = delete;
    ~FuzzedHost();

    std::uint16_t Port() const { return host_->Port(); }

    /// A well-formed request on a new connection must get its right answer
    /// within timeout; Fail() otherwise. number tells the requests apart.
    void ExpectAnswered(unsigned number, std::chrono::milliseconds timeout) const;

  private:
    FuzzedHost();

    // The stand-in site waits for this folder's "release" file: it is there.
    testing::TemporaryFolder markers_;
    std::unique_ptr<ExtensionLibrary> library_;
    std::unique_ptr<WebHost> host_;
};

}  // namespace host::fuzz
