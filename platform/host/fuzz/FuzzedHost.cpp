/*
 * Runs one real host on a loopback port inside the fuzzing process and ends the process when it
 * misbehaves. Instance builds the host on first use; from then on CheckLogLine sees each line
 * given to the log sink, and ExpectAnswered sends a well-formed request and compares the answer.
 * Both report through Fail, which prints the kept log lines and aborts.
 */
#include "platform/host/fuzz/FuzzedHost.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "common/Log.h"
#include "platform/host/fuzz/AnswerStream.h"
#include "platform/host/tests/RawConnection.h"

namespace host::fuzz {
namespace {

HostSettings Settings() {
    HostSettings settings;
    settings.address = "127.0.0.1";
    // Port 0 lets the system pick a free one, so that several processes can run side by side;
    // Port() tells which it was.
    settings.port = 0;
    settings.libraryPath = HOST_TEST_EXTENSION;
    settings.urlBase = "/certificacao";
    // Few workers, so that they are all held now and then and the host must grow or queue.
    settings.threads = 2;
    settings.maxThreads = 16;
    settings.maxRequestBytes = 64 * 1024;
    return settings;
}

// The host's last lines, shown with a fault.
constexpr std::size_t kKeptLogLines = 40;
std::mutex logMutex;
std::deque<std::string> lastLogLines;

// One event, one line: a line break a client sent must not split a line of the log.
void CheckLogLine(const std::string& line) {
    // The first CR, LF or NUL must be the last byte and an LF, which rules out breaks inside the
    // line as well as a missing one at its end.
    const auto end = line.find_first_of(std::string_view("\r\n\0", 3));
    if (end != line.size() - 1 || line.back() != '\n')
        Fail("the operator's log got a line that is not one line: " + Quoted(line));
    // Locked after the check, since Fail takes the same mutex and would otherwise wait for itself.
    const std::lock_guard lock(logMutex);
    lastLogLines.push_back(line);
    if (lastLogLines.size() > kKeptLogLines) lastLogLines.pop_front();
}

}  // namespace

void Fail(std::string_view what) {
    {
        const std::lock_guard lock(logMutex);
        std::fprintf(stderr, "\n==== The host's last log lines:\n");
        for (const auto& line : lastLogLines) std::fputs(line.c_str(), stderr);
    }
    std::fprintf(stderr, "\n==== FUZZ FAULT: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

FuzzedHost& FuzzedHost::Instance() {
    static FuzzedHost host;
    return host;
}

FuzzedHost::FuzzedHost() {
    namespace fs = std::filesystem;
    // What the stand-in site notes of each request goes nowhere; its waiting path is released.
    fs::create_symlink("/dev/null", markers_.Path() / "requests");
    std::ofstream(markers_.Path() / "release") << "released\n";
    setenv("HOST_TEST_MARKER_DIR", markers_.Path().c_str(), 1);
    // Set before the library and the host exist, so that the lines of their start are checked too.
    platform::log::SetSink(CheckLogLine);
    const HostSettings settings = Settings();
    library_ = std::make_unique<ExtensionLibrary>(settings.libraryPath);
    host_ = std::make_unique<WebHost>(settings, *library_);
}

// The host goes first because it uses the library until it has stopped. The sink goes last, so
// that lines logged during the stop are still checked.
FuzzedHost::~FuzzedHost() {
    host_.reset();
    library_.reset();
    platform::log::SetSink({});
}

void FuzzedHost::ExpectAnswered(unsigned number, std::chrono::milliseconds timeout) const {
    // The number goes into path, query, header and body, so that a mix-up with another request
    // shows. For 42 the body is "valor=42" and its Content-Length 8.
    const std::string body = fmt::format("valor={}", number);
    const std::string request = fmt::format(
        "POST /certificacao/sonda/{0}?numero={0} HTTP/1.1\r\nHost: sonda\r\nX-Sonda: {0}\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {1}\r\n\r\n{2}",
        number, body.size(), body);
    const auto exchange = [&](std::chrono::milliseconds wait) {
        try {
            testing::RawConnection connection(Port());
            if (!connection.Send(request))
                Fail("the host closed a connection before a well-formed request was sent");
            return connection.ReadAnswer(wait);
        } catch (const std::runtime_error& error) {
            Fail(fmt::format("the host took no connection for a well-formed request: {}", error.what()));
        }
    };
    const std::string received = exchange(timeout);
    if (received.empty()) {
        // Whether the host came back tells a stall from a host that stopped.
        const bool later = !exchange(4 * timeout).empty();
        Fail(
            fmt::format("a well-formed request got no answer: the connection ended or {} ms passed (one sent "
                        "after it {})",
                        timeout.count(), later ? "was answered" : "got no answer either"));
    }
    SentAnswer answer;
    try {
        // The bytes are not empty here, so SplitAnswers returns at least one answer or throws, and
        // at(0) has an element to give.
        answer = SplitAnswers(received).at(0);
    } catch (const std::runtime_error& error) {
        Fail(fmt::format("a well-formed request got a malformed answer: {}", error.what()));
    }
    // The line breaks on both sides make each a whole line: without the last one, number 4 would
    // also match an answer meant for 42.
    const std::vector<std::string> expected = {
        fmt::format("\npath=/sonda/{}\n", number), fmt::format("\nquery=numero={}\n", number),
        fmt::format("\nheader.X-Sonda={}\n", number), fmt::format("\nbody={}\n", body)};
    bool right = answer.status == 200 && answer.body.starts_with("method=POST\n");
    for (const auto& line : expected) right = right && answer.body.find(line) != std::string::npos;
    if (!right) Fail("a well-formed request got a wrong answer: " + Quoted(received));
}

}  // namespace host::fuzz
