// The optional entry points the framework gives every library, called as the host calls them.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Metrics.h"
#include "webform/ExtensionEntry.h"
#include "webform/Resources.h"

namespace webform {
namespace {

// What Collect gathered. The map is keyed by resource name, so a name offered twice would keep
// only its last type and bytes. A nonzero answer makes Collect refuse.
struct Collected {
    std::map<std::string, std::pair<std::string, std::string>> files;  // name -> type, bytes
    int answer = 0;
};

int Collect(void* context, const ExtensionResource* resource) {
    auto& collected = *static_cast<Collected*>(context);
    // The bytes are copied by length, not up to a terminator, since a resource may hold zero
    // bytes. The copy is made before the answer is returned, so a refused resource is recorded
    // too.
    collected.files[resource->name] = {resource->content_type,
                                       std::string(resource->bytes, resource->length)};
    return collected.answer;
}

// Adds to the string rather than replacing it, so the text comes out whole whether the library
// writes it in one call or several.
void Append(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
}

TEST(ExtensionEntryTest, ResourcesAreOfferedWithTheirTypeAndBytes) {
    // The array holds four bytes, 'a', zero, 'b' and the terminator, of which three are
    // registered. A copy that stopped at the first zero would keep just one and fail the
    // comparison of the bytes below.
    static const char bytes[] = "a\0b";
    Resources::Instance().Register("entrada-teste.css", std::string_view(bytes, 3));
    Collected collected;
    const ExtensionResourceList list{&collected, &Collect};
    ASSERT_EQ(GetExtensionResources(&list), 0);
    ASSERT_EQ(collected.files.count("entrada-teste.css"), 1u);
    EXPECT_EQ(collected.files["entrada-teste.css"].first, "text/css; charset=utf-8");
    EXPECT_EQ(collected.files["entrada-teste.css"].second, std::string(bytes, 3));

    // A copy the host could not take is a failure: it then serves none of them itself.
    collected.answer = 1;
    EXPECT_NE(GetExtensionResources(&list), 0);
    EXPECT_NE(GetExtensionResources(nullptr), 0);
}

TEST(ExtensionEntryTest, MetricsAreTheLibrarysRegistry) {
    // The default registry is shared by the whole process, so other metrics may be in the text
    // too: the test looks for its own two lines instead of comparing everything.
    platform::metrics::Registry::Default().AddCounter("entrada_teste_total", "Contado no teste.").Add(4);
    std::string text;
    const ExtensionWriter writer{&text, &Append};
    ASSERT_EQ(GetExtensionMetrics(&writer), 0);
    EXPECT_NE(text.find("# TYPE entrada_teste_total counter\nentrada_teste_total 4\n"), std::string::npos)
        << text;
}

// The return value is the state itself, 1 for healthy and 0 for unhealthy, not a success code. A
// check that throws counts as unhealthy with the exception's text as its reason, and a missing
// reason gets a default one.
TEST(ExtensionEntryTest, HealthIsWhatTheCheckSays) {
    struct Case {
        std::string name;
        HealthCheck check;
        int expected;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no check", {}, 1, "ok"},
        {"healthy", [](std::string&) { return true; }, 1, "ok"},
        {"unhealthy",
         [](std::string& why) {
             why = "o banco de dados não responde";
             return false;
         },
         0, "o banco de dados não responde"},
        {"unhealthy without a reason", [](std::string&) { return false; }, 0, "indisponível"},
        {"throws", [](std::string&) -> bool { throw std::runtime_error("falhou a consulta"); }, 0,
         "falhou a consulta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetHealthCheck(c.check);
        std::string text;
        const ExtensionWriter writer{&text, &Append};
        EXPECT_EQ(GetExtensionHealth(&writer), c.expected);
        EXPECT_EQ(text, c.text);
    }
    // The check stays set after a test ends; without this the last case, which throws, would
    // answer for a test that runs later.
    SetHealthCheck({});
}

/// What a host's callbacks received of one answer.
struct Received {
    // Zero stands for no answer yet; WholeAnswer relies on it to refuse a second answer.
    int status = 0;
    std::string whole;                ///< from write_response
    std::vector<std::string> pieces;  ///< from write_body, after begin_answer
    bool begun = false;
    // Negative means no refusal. With 2, the first two pieces are kept and the third call is
    // refused.
    int refuseAfter = -1;             ///< write_body refuses from this piece on (the client is gone)
};

int WholeAnswer(void* context, int status, const ExtensionHeader*, size_t, const char* body, size_t length) {
    auto& received = *static_cast<Received*>(context);
    // Begin sets the status too, so a body sent whole after an answer was begun in pieces is
    // refused as well.
    if (received.status != 0) return 1;
    received.status = status;
    received.whole.assign(body, length);
    return 0;
}

int NoRedirect(void*, const char*, const ExtensionHeader*, size_t) { return 1; }

int Begin(void* context, int status, const ExtensionHeader*, size_t) {
    auto& received = *static_cast<Received*>(context);
    received.status = status;
    received.begun = true;
    return 0;
}

int Piece(void* context, const char* bytes, size_t length) {
    auto& received = *static_cast<Received*>(context);
    if (received.refuseAfter >= 0 && static_cast<int>(received.pieces.size()) >= received.refuseAfter) return 1;
    received.pieces.emplace_back(bytes, length);
    return 0;
}

/// A request of a host that takes answers in pieces, its callbacks noting into received.
ExtensionRequest RequestTakingPieces(Received& received) {
    // Zero-initialised, so the fields not set below are zero or null. The request keeps a pointer
    // to received, which must outlive it.
    ExtensionRequest request{};
    request.size = sizeof request;
    request.host_context = &received;
    request.write_response = &WholeAnswer;
    request.redirect = &NoRedirect;
    request.begin_answer = &Begin;
    request.write_body = &Piece;
    return request;
}

TEST(ExtensionEntryTest, ABodyWrittenInPiecesGoesInPiecesOrWholeToAHostWithoutThem) {
    int written = 0;
    const auto answer = [&](const Request&) {
        Response response;
        response.contentType = "text/csv";
        response.writeBody = [&](const BodyWriter& write) {
            // The result of write is ignored, so only an exception leaving it can end the loop
            // early. The counter is then not raised for the refused piece: after two accepted
            // pieces it stays at 2.
            for (written = 0; written < 5; ++written) write("linha " + std::to_string(written) + "\n");
        };
        return response;
    };
    const std::string lines = "linha 0\nlinha 1\nlinha 2\nlinha 3\nlinha 4\n";
    {
        SCOPED_TRACE("a host that takes pieces");
        Received received;
        ExtensionRequest request = RequestTakingPieces(received);
        EXPECT_EQ(HandleExtensionRequest(answer, &request), EXTENSION_STATUS_SUCCESS);
        EXPECT_TRUE(received.begun);
        EXPECT_EQ(received.status, 200);
        EXPECT_EQ(received.pieces.size(), 5u);
        EXPECT_TRUE(received.whole.empty());
    }
    {
        SCOPED_TRACE("a host of before the pieces, whose request ends before them");
        Received received;
        ExtensionRequest request = RequestTakingPieces(received);
        request.size = offsetof(ExtensionRequest, begin_answer);  // the callbacks lie past it: never read
        EXPECT_EQ(HandleExtensionRequest(answer, &request), EXTENSION_STATUS_SUCCESS);
        EXPECT_FALSE(received.begun);
        EXPECT_EQ(received.whole, lines);
        // Nor those of a host that has the fields and sends no answer in pieces.
        Received again;
        // The second answer needs a fresh Received, for WholeAnswer would refuse it into the
        // first, whose status is already set.
        request.host_context = &again;
        request.size = sizeof request;
        request.begin_answer = nullptr;
        request.write_body = nullptr;
        EXPECT_EQ(HandleExtensionRequest(answer, &request), EXTENSION_STATUS_SUCCESS);
        EXPECT_EQ(again.whole, lines);
    }
    {
        SCOPED_TRACE("a client gone after two pieces");
        Received received;
        received.refuseAfter = 2;
        ExtensionRequest request = RequestTakingPieces(received);
        // A client that went away is no error of the library, so the status is still success.
        EXPECT_EQ(HandleExtensionRequest(answer, &request), EXTENSION_STATUS_SUCCESS);
        EXPECT_EQ(received.pieces.size(), 2u);
        EXPECT_EQ(written, 2) << "the writer stopped at the refused piece";
    }
}

}  // namespace
}  // namespace webform
