/*
 * Checks how elements and the escaping functions turn text into HTML, script strings and URL
 * parts, and that element trees can move between threads. The escaping tests compare exact output,
 * so a change in the order of attributes or in a single entity shows up here. The memory test
 * builds trees on one thread and drops them on others, where a mistake in the kept memory would
 * show as a crash or damaged text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "webform/Element.h"
#include "webform/Html.h"

namespace webform {
namespace {

struct EscapeCase {
    std::string input;
    std::string html;
    std::string script;
};

// The two escapes differ on purpose of place: a single quote is an entity in HTML but stays as it
// is in the double-quoted script string, while U+2028 is escaped only for script.
TEST(HtmlEscaping, HostileTextStaysText) {
    const std::vector<EscapeCase> cases = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
         "\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""},
        {"\" onmouseover=\"x", "&quot; onmouseover=&quot;x", "\"\\\" onmouseover=\\\"x\""},
        {"a'b&c", "a&#39;b&amp;c", "\"a'b\\u0026c\""},
        {"linha 1\nlinha 2\\", "linha 1\nlinha 2\\", "\"linha 1\\nlinha 2\\\\\""},
        {"S\xC3\xA3o Paulo \xE2\x80\xA8", "S\xC3\xA3o Paulo \xE2\x80\xA8", "\"S\xC3\xA3o Paulo \\u2028\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(EscapeHtml(c.input), c.html);
        EXPECT_EQ(JsString(c.input), c.script);
    }
}

TEST(HtmlEscaping, ElementsEscapeAttributesTextAndStyles) {
    Element div("div");
    // The style value loses its semicolon and its quote, so what follows "red" stays part of the
    // same colour value instead of becoming a background declaration.
    div.Attribute("title", "\"><img src=x onerror=alert(1)>").Style("color", "red;background:url(x)\"");
    div.Text("<b>negrito?</b>");
    div.Add("br");
    const std::string html = div.Render();
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;negrito?&lt;/b&gt;"), std::string::npos);
    // A style value cannot start another declaration or leave the attribute.
    EXPECT_NE(html.find("style=\"color:redbackground:url(x);\""), std::string::npos);
    EXPECT_NE(html.find("<br></div>"), std::string::npos);
}

TEST(HtmlEscaping, EveryPartOfAnElementIsWrittenExactly) {
    Element form("form");
    // Setting an attribute again drops the earlier one and writes the new one last, so id comes
    // before action. A repeated style property instead keeps its first place with the new value,
    // and repeated classes and flags are written once.
    form.Attribute("action", "/s/a?b=1&c='2'").Attribute("id", "f<1>").Attribute("action", "/x&y");
    form.Class("a\"b").Class("c").Class("a\"b").Flag("novalidate").Flag("hidden").Flag("novalidate");
    form.Style("width", "10px").Style("font-family", "'Arial', \"x\"").Style("width", "{20px}<>");
    form.Text("linha 1 \nlinha 2\n").Text("");
    form.RawHtml("<b>cru</b>");
    Element& input = form.Add("input");
    // An input has no content in HTML, so its text and its child are left out of the output.
    input.Attribute("value", "a\nb").Text("ignored").Add("span");
    form.Add(Element("p")).Text("S\xC3\xA3o & 'x'").Add("hr");
    form.Add("textarea").Text("\n\n");
    EXPECT_EQ(form.Render(),
              "<form id=\"f&lt;1&gt;\" action=\"/x&amp;y\" class=\"a&quot;b c\" "
              "style=\"width:20px;font-family:&#39;Arial&#39;, x;\" novalidate hidden>"
              "linha 1 &#10;linha 2&#10;<b>cru</b><input value=\"a\nb\"><p>S\xC3\xA3o &amp; &#39;x&#39;<hr></p>"
              "<textarea>&#10;&#10;</textarea></form>");
    EXPECT_EQ(form.AttributeValue("action"), "/x&y");
}

TEST(HtmlEscaping, UrlComponentsRoundTrip) {
    const std::string text = "a b&c=d/é%";
    EXPECT_EQ(DecodeUrlComponent(EncodeUrlComponent(text)), text);
    // A plus decodes to a space, and an escape cut short is kept as it stands.
    EXPECT_EQ(DecodeUrlComponent("a+b%2"), "a b%2");
}

// Element memory is kept per thread: trees may still be built on one thread, dropped on another, and
// dropped while a thread ends, after its kept memory is gone.
TEST(ElementMemory, TreesOutliveTheThreadThatBuiltThem) {
    const auto build = [](int n) {
        auto page = std::make_unique<Element>("main");
        for (int i = 0; i < 200; ++i)
            page->Add("p").Attribute("id", "paragrafo-com-nome-longo-" + std::to_string(n * 1000 + i)).Text(
                std::string(static_cast<std::size_t>(i), 'x'));
        return page;
    };
    std::vector<std::unique_ptr<Element>> built;
    std::thread([&] {
        for (int n = 0; n < 5; ++n) built.push_back(build(n));
        build(9);  // dropped at once: its blocks go to this thread's kept memory
    }).join();
    std::thread([&] {
        // Dropped at this thread's end, after its kept memory (made by the first drop) may be gone.
        thread_local std::vector<std::unique_ptr<Element>> late;
        late.push_back(std::move(built.back()));
        built.pop_back();
        // This first drop comes after late was made. Thread-local objects are destroyed in reverse
        // order of construction, so kept memory made here goes before late, whose trees are then
        // dropped without it.
        built.back().reset();
        late.push_back(build(7));
    }).join();
    // Five trees were built and one was popped. The reset one still counts as an empty pointer in
    // the last place, so only the first is rendered.
    ASSERT_EQ(built.size(), 4u);
    EXPECT_EQ(built[0]->Render().rfind(
                  "<main><p id=\"paragrafo-com-nome-longo-0\"></p><p id=\"paragrafo-com-nome-longo-1\">x</p>", 0),
              0u);
}

}  // namespace
}  // namespace webform
