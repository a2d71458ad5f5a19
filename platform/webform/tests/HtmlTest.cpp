#include <gtest/gtest.h>

#include "webform/Element.h"
#include "webform/Html.h"

namespace webform {
namespace {

struct EscapeCase {
    std::string input;
    std::string html;
    std::string script;
};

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
    form.Attribute("action", "/s/a?b=1&c='2'").Attribute("id", "f<1>").Attribute("action", "/x&y");
    form.Class("a\"b").Class("c").Class("a\"b").Flag("novalidate").Flag("hidden").Flag("novalidate");
    form.Style("width", "10px").Style("font-family", "'Arial', \"x\"").Style("width", "{20px}<>");
    form.Text("linha 1 \nlinha 2\n").Text("");
    form.RawHtml("<b>cru</b>");
    Element& input = form.Add("input");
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
    EXPECT_EQ(DecodeUrlComponent("a+b%2"), "a b%2");
}

}  // namespace
}  // namespace webform
