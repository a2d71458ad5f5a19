/*
 * Speaks to the host over a bare TCP socket, so that a test decides which bytes go out and when
 * sending stops. What arrives passes through ReadSome into received_: ReadAnswer cuts whole
 * answers off its front, while ReadUntil and WaitUntilClosed leave it in place. Once ended_ is set
 * no more is read, but answers already held can still be taken. Each timeout becomes one fixed
 * deadline, so a host that sends in small pieces cannot stretch the wait.
 */
#include "platform/host/tests/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace host::testing {
namespace {

sockaddr_in LoopbackAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    // Only numeric addresses pass; a name such as localhost is refused.
    if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + address);
    return socketAddress;
}

// A signal (a fuzzer's timer, say) may interrupt the connect; the connection goes on being made.
bool Connected(int socket, const sockaddr_in& target) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return true;
    if (errno != EINTR) return false;
    pollfd writable{socket, POLLOUT, 0};
    int ready = 0;
    do ready = poll(&writable, 1, -1);
    while (ready < 0 && errno == EINTR);
    // Becoming writable means only that the attempt is over; SO_ERROR tells how it went, with 0
    // for success.
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    // Puts the socket's error where the constructor looks for the cause.
    errno = error;
    return error == 0;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port, const std::string& from) {
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const sockaddr_in source = LoopbackAddress(from, 0);
    const sockaddr_in target = LoopbackAddress("127.0.0.1", port);
    // The source port is 0, so the system picks one; only the source address is the caller's
    // choice.
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        !Connected(socket_, target)) {
        // Copied before close(), which may change errno. The destructor does not run when the
        // constructor throws, so the socket is closed here.
        const std::string error = std::strerror(errno);
        close(socket_);
        throw std::runtime_error("cannot connect from " + from + ": " + error);
    }
    const int on = 1;
    // Small pieces go out at once instead of waiting for earlier ones to be acknowledged.
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawConnection::~RawConnection() {
    Close();
}

void RawConnection::Close() {
    if (socket_ >= 0) close(socket_);
    // Makes a second Close() do nothing, such as the destructor's after an explicit one.
    socket_ = -1;
}

bool RawConnection::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the
        // test program. The call may take only part of the bytes, hence the loop.
        const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A signal (a fuzzer's timer, say) is no end of the connection.
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawConnection::StopSending() {
    if (socket_ >= 0) shutdown(socket_, SHUT_WR);
}

bool RawConnection::ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (ended_) return false;
    int ready = 0;
    do {
        // Worked out again after each interruption, so signals do not lengthen the wait. Less than
        // a millisecond left rounds down to 0 and counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{socket_, POLLIN, 0};
        ready = poll(&readable, 1, static_cast<int>(left.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char buffer[16 * 1024];
    ssize_t length = 0;
    do length = recv(socket_, buffer, sizeof buffer, 0);
    while (length < 0 && errno == EINTR);
    // 0 is an orderly end and a negative value an error such as a reset; both end the connection
    // for good.
    if (length <= 0) {
        ended_ = true;
        return false;
    }
    received_.append(buffer, static_cast<std::size_t>(length));
    return true;
}

std::string RawConnection::ReadAnswer(std::chrono::milliseconds timeout, bool toHead) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto headerEnd = received_.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::size_t length = 0;
            const std::string header = received_.substr(0, headerEnd);
            const auto field = header.find("\r\nContent-Length: ");
            // 18 is the length of the text searched for, line break included. Without such a field
            // the answer is taken to end with its header.
            if (field != std::string::npos) length = std::stoul(header.substr(field + 18));
            // An answer to HEAD may state the length of a body that is not sent; counting it would
            // wait for bytes that never come or eat into the next answer.
            if (toHead || header.starts_with("HTTP/1.1 100 ")) length = 0;
            const std::size_t total = headerEnd + 4 + length;
            if (received_.size() >= total) {
                std::string answer = received_.substr(0, total);
                // With headerEnd 100 and a length of 22, 126 bytes go; the rest belongs to the
                // next answer and waits for the next call.
                received_.erase(0, total);
                return answer;
            }
        }
        if (!ReadSome(deadline)) return {};
    }
}

bool RawConnection::ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(text) == std::string::npos) {
        if (!ReadSome(deadline)) return false;
    }
    return true;
}

bool RawConnection::WaitUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ReadSome(deadline)) {
    }
    // ReadSome also fails when time runs out, but then ended_ is still false.
    return ended_;
}

}  // namespace host::testing
