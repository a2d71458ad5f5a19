// The host under load with mutated requests: each input is sent by many
// connections at once, some once and some two or three times back to back
// (pipelined), each split at its own points into pieces with pauses between
// them; some connections give up halfway and close without reading. Meanwhile
// well-formed requests on connections of their own must keep getting their
// right answers in time. Every connection that finished must have got
// well-formed answers and been closed, and the same bytes must have got the
// same answers however they were split: the host's reading may not depend on
// where the network cut the stream. What the input says about the load comes
// from the input itself, so a saved input replays the same load.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/host/fuzz/AnswerStream.h"
#include "platform/host/fuzz/FuzzedHost.h"
#include "platform/host/tests/RawConnection.h"

namespace {

using namespace std::chrono_literals;
using host::fuzz::Fail;
using host::fuzz::Quoted;
using host::fuzz::SentAnswer;

constexpr auto kCloseTimeout = 10s;
// The host grows workers after 50 ms of a full pool; a sanitized build on a busy machine is slow.
constexpr auto kAnswerTimeout = 5s;
constexpr int kMostConnections = 16;
constexpr int kMostPieces = 6;
constexpr int kLongestPauseMilliseconds = 15;

struct Plan {
    int copies = 1;
    // Where each piece ends, and the pause before it.
    std::vector<std::size_t> pieceEnds;
    std::vector<std::chrono::milliseconds> pauses;
    bool abandons = false;
};

struct Outcome {
    bool finished = false;
    std::string received;
};

std::vector<Plan> PlanLoad(std::string_view input) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::hash<std::string_view>()(input)));
    const auto below = [&](int bound) { return static_cast<int>(random() % static_cast<unsigned>(bound)); };
    std::vector<Plan> plans;
    const int connections = 3 + below(kMostConnections - 2);
    for (int index = 0; index < connections; ++index) {
        Plan plan;
        // The first connection of each number of copies sends at once: the others are measured against it.
        plan.copies = index < 3 ? index + 1 : 1 + below(3);
        const std::size_t size = input.size() * static_cast<std::size_t>(plan.copies);
        if (index >= 3 && size > 1) {
            const int pieces = 1 + below(kMostPieces);
            for (int piece = 1; piece < pieces; ++piece)
                plan.pieceEnds.push_back(1 + static_cast<std::size_t>(random() % (size - 1)));
            std::sort(plan.pieceEnds.begin(), plan.pieceEnds.end());
            for (std::size_t piece = 0; piece <= plan.pieceEnds.size(); ++piece)
                plan.pauses.emplace_back(below(kLongestPauseMilliseconds + 1));
            plan.abandons = below(5) == 0;
        }
        plan.pieceEnds.push_back(size);
        plans.push_back(std::move(plan));
    }
    return plans;
}

Outcome Drive(std::uint16_t port, std::string_view input, const Plan& plan) {
    std::string bytes;
    for (int copy = 0; copy < plan.copies; ++copy) bytes += input;
    Outcome outcome;
    std::optional<host::testing::RawConnection> opened;
    try {
        opened.emplace(port);
    } catch (const std::runtime_error& error) {
        Fail(fmt::format("the host took no connection under load: {}", error.what()));
    }
    host::testing::RawConnection& connection = *opened;
    std::size_t start = 0;
    bool sending = true;
    for (std::size_t piece = 0; piece < plan.pieceEnds.size() && sending; ++piece) {
        if (piece < plan.pauses.size()) std::this_thread::sleep_for(plan.pauses[piece]);
        sending = connection.Send(std::string_view(bytes).substr(start, plan.pieceEnds[piece] - start));
        start = plan.pieceEnds[piece];
        if (plan.abandons && piece + 2 == plan.pieceEnds.size()) return outcome;
    }
    if (sending) connection.StopSending();
    outcome.finished = connection.WaitUntilClosed(kCloseTimeout);
    outcome.received = connection.Pending();
    if (!outcome.finished)
        Fail(fmt::format("a connection was still open {} s after the client stopped sending; received: {}",
                         kCloseTimeout.count(), Quoted(outcome.received)));
    return outcome;
}

std::vector<SentAnswer> AnswersOf(const std::string& received) {
    try {
        return host::fuzz::SplitAnswers(received);
    } catch (const std::runtime_error& error) {
        Fail(fmt::format("malformed answers under load: {}\nreceived: {}", error.what(), Quoted(received)));
    }
}

// The status of each final answer, and what the library answered: what must not depend on how the
// bytes arrived. A malformed header that comes in pieces is read once its blank line is there, so its
// refusal may say that the request ended early rather than that it was malformed.
std::vector<std::pair<int, std::string>> Finals(const std::vector<SentAnswer>& answers) {
    std::vector<std::pair<int, std::string>> finals;
    for (const auto& answer : answers)
        if (answer.status >= 200) finals.emplace_back(answer.status, answer.status < 400 ? answer.body : "");
    return finals;
}

std::string Shown(const std::vector<std::pair<int, std::string>>& finals) {
    std::string shown;
    for (const auto& [status, body] : finals) shown += fmt::format("{} «{}»\n", status, Quoted(body, 300));
    return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const host::fuzz::FuzzedHost& fuzzedHost = host::fuzz::FuzzedHost::Instance();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<Plan> plans = PlanLoad(input);

    std::vector<Outcome> outcomes(plans.size());
    std::vector<std::thread> clients;
    for (std::size_t index = 0; index < plans.size(); ++index)
        clients.emplace_back([&, index] { outcomes[index] = Drive(fuzzedHost.Port(), input, plans[index]); });
    static unsigned probes = 0;
    // Well-formed requests all the while the load runs, and once after it.
    std::atomic<bool> loadRuns{true};
    std::thread prober([&] {
        do fuzzedHost.ExpectAnswered(++probes, kAnswerTimeout);
        while (loadRuns);
    });
    for (auto& client : clients) client.join();
    loadRuns = false;
    prober.join();
    fuzzedHost.ExpectAnswered(++probes, kAnswerTimeout);

    // The connection that sent each number of copies at once is the reference.
    std::vector<std::optional<std::vector<std::pair<int, std::string>>>> reference(4);
    for (std::size_t index = 0; index < plans.size(); ++index) {
        if (!outcomes[index].finished) continue;
        const auto finals = Finals(AnswersOf(outcomes[index].received));
        if (!input.empty() && finals.empty())
            Fail("bytes sent, then the end of the stream, and no answer: " +
                 Quoted(outcomes[index].received));
        auto& expected = reference[static_cast<std::size_t>(plans[index].copies)];
        if (!expected) {
            expected = finals;
        } else if (finals != *expected) {
            Fail(fmt::format("the same {} cop{} got other answers when split at {}:\n{}instead of\n{}",
                             plans[index].copies, plans[index].copies == 1 ? "y" : "ies",
                             fmt::join(plans[index].pieceEnds, ", "), Shown(finals), Shown(*expected)));
        }
    }
    return 0;
}
