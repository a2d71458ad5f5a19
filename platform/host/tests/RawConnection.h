#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::testing {

/// A plain TCP connection to the host on loopback, from a chosen loopback
/// address (127.0.0.0/8 all reach it), for clients that misbehave on purpose.
class RawConnection {
  public:
    /// Throws std::runtime_error when it cannot connect.
    explicit RawConnection(std::uint16_t port, const std::string& from = "127.0.0.1");
    ~RawConnection();

    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    /// False when the host closed or reset the connection.
    bool Send(std::string_view bytes);

    /// Ends the sending side: the host reads the end of the stream, and the answers still come.
    void StopSending();

    /// Reads one whole answer (header and a body of its Content-Length, none
    /// for a HEAD); "" when the connection ends or timeout passes first.
    std::string ReadAnswer(std::chrono::milliseconds timeout, bool toHead = false);

    /// Reads until what was read holds text (true) or timeout passes or the connection ends (false).
    bool ReadUntil(std::string_view text, std::chrono::milliseconds timeout);

    /// Reads and drops what comes until the host closes or resets the
    /// connection (true) or timeout passes (false); what came is kept.
    bool WaitUntilClosed(std::chrono::milliseconds timeout);

    /// Everything read so far that no ReadAnswer() took.
    const std::string& Pending() const { return received_; }

    void Close();

  private:
    /// False at the end of the connection or after timeout.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    int socket_ = -1;
    bool ended_ = false;
    std::string received_;
};

}  // namespace host::testing
