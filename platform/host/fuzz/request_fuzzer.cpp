// The host's reading of requests, as a client meets it: each input is sent
// whole over one loopback connection to the host in this process, and then the
// client's sending side is shut. Whatever came must be well-formed answers (at least
// one, for any bytes sent), the connection must close soon, the library must
// see only the methods the host lets through, and a well-formed request on a
// new connection must still get its right answer.

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/host/fuzz/AnswerStream.h"
#include "platform/host/fuzz/FuzzedHost.h"
#include "platform/host/tests/RawConnection.h"

namespace {

using namespace std::chrono_literals;
using host::fuzz::Fail;
using host::fuzz::Quoted;

// Far beyond what an answer takes, far below the host's own time limits (10 s and more).
constexpr auto kCloseTimeout = 5s;
constexpr auto kAnswerTimeout = 5s;

void CheckAnswers(std::string_view sent, const std::string& received) {
    std::vector<host::fuzz::SentAnswer> answers;
    try {
        answers = host::fuzz::SplitAnswers(received);
    } catch (const std::runtime_error& error) {
        Fail(fmt::format("malformed answers: {}\nreceived: {}", error.what(), Quoted(received)));
    }
    std::size_t final = 0;
    for (const auto& answer : answers) {
        if (answer.status >= 200) ++final;
        if (answer.status == 200 && !answer.body.empty() && !answer.body.starts_with("method=GET\n") &&
            !answer.body.starts_with("method=POST\n"))
            Fail("the library saw a request the host should have refused: " + Quoted(answer.body));
    }
    if (!sent.empty() && final == 0)
        Fail("bytes sent, then the end of the stream, and no answer: " + Quoted(received));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const host::fuzz::FuzzedHost& fuzzedHost = host::fuzz::FuzzedHost::Instance();
    const std::string_view sent(reinterpret_cast<const char*>(data), size);
    std::string received;
    {
        host::testing::RawConnection connection(fuzzedHost.Port());
        // The host may refuse early and close; what it answered still counts.
        if (connection.Send(sent)) connection.StopSending();
        if (!connection.WaitUntilClosed(kCloseTimeout))
            Fail(fmt::format(
                "the connection was still open {} s after the client stopped sending; received: {}",
                kCloseTimeout.count(), Quoted(connection.Pending())));
        received = connection.Pending();
    }
    CheckAnswers(sent, received);
    static unsigned probes = 0;
    fuzzedHost.ExpectAnswered(++probes, kAnswerTimeout);
    return 0;
}
