// The optional entry points the framework gives every library, called as the host calls them.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "common/Metrics.h"
#include "webform/ExtensionEntry.h"
#include "webform/Resources.h"

namespace webform {
namespace {

struct Collected {
    std::map<std::string, std::pair<std::string, std::string>> files;  // name -> type, bytes
    int answer = 0;
};

int Collect(void* context, const ExtensionResource* resource) {
    auto& collected = *static_cast<Collected*>(context);
    collected.files[resource->name] = {resource->content_type,
                                       std::string(resource->bytes, resource->length)};
    return collected.answer;
}

void Append(void* context, const char* text, size_t length) {
    static_cast<std::string*>(context)->append(text, length);
}

TEST(ExtensionEntryTest, ResourcesAreOfferedWithTheirTypeAndBytes) {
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
    platform::metrics::Registry::Default().AddCounter("entrada_teste_total", "Contado no teste.").Add(4);
    std::string text;
    const ExtensionWriter writer{&text, &Append};
    ASSERT_EQ(GetExtensionMetrics(&writer), 0);
    EXPECT_NE(text.find("# TYPE entrada_teste_total counter\nentrada_teste_total 4\n"), std::string::npos)
        << text;
}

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
    SetHealthCheck({});
}

}  // namespace
}  // namespace webform
