/*
 * Builds requests from remembered state, hands them straight to Application::Handle and folds the
 * answers back into that state: cookies, page text, status and session address. Pages are read by
 * plain searches and regular expressions over the text, not by a parser, so these readers depend
 * on the attribute order the controls render. A click gathers what the page showed, lays the
 * caller's fields over it and posts the result through PostRaw and MakeRequest. Open has to run
 * before Reload or Click, because it is what finds the session address. Get is the exception that
 * leaves the remembered state alone.
 */
#include "webform/testing/TestBrowser.h"

#include <optional>
#include <regex>
#include <stdexcept>

#include "webform/Html.h"

namespace webform::testing {

namespace {

// Returns the text between the opening tag of the action block and the next closing script tag. A
// page without the block gives an empty string, in which JsonStrings finds no key, so the readers
// built on it answer "nothing" instead of failing.
std::string ActionsBlock(const std::string& html) {
    const std::string start = "<script type=\"application/json\" id=\"wf-actions\">";
    const auto at = html.find(start);
    if (at == std::string::npos) return {};
    const auto end = html.find("</script>", at);
    return html.substr(at + start.size(), end - at - start.size());
}

// Works in one pass from left to right, so text that was escaped once is unescaped once:
// "&amp;lt;" gives "&lt;" and not "<". Each branch moves i by the entity's length less one,
// because the loop's own step passes the last character. Entities not listed here are copied as
// they stand.
std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 5, "&amp;") == 0) out += '&', i += 4;
        else if (text.compare(i, 4, "&lt;") == 0) out += '<', i += 3;
        else if (text.compare(i, 4, "&gt;") == 0) out += '>', i += 3;
        else if (text.compare(i, 6, "&quot;") == 0) out += '"', i += 5;
        else if (text.compare(i, 5, "&#39;") == 0) out += '\'', i += 4;
        else if (text.compare(i, 5, "&#10;") == 0) out += '\n', i += 4;
        else out += text[i];
    }
    return out;
}

// Expects at on the opening quote and leaves it just past the closing one, which is how
// JsonStrings can go on reading an array from the same position.
std::string DecodeJsonString(const std::string& json, std::size_t& at) {
    std::string out;
    ++at;  // opening quote
    while (at < json.size() && json[at] != '"') {
        char c = json[at++];
        if (c != '\\') {
            out += c;
            continue;
        }
        c = json[at++];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const unsigned code = std::stoul(json.substr(at, 4), nullptr, 16);
                at += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                break;
            }
            // An escaped quote, backslash or slash stands for itself.
            default: out += c;
        }
    }
    ++at;
    return out;
}

}  // namespace

// Looks for the first "key": with no blank before the colon and takes a string or a flat array of
// strings right after it. A missing key and a value of another kind both give an empty list.
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key) {
    std::vector<std::string> values;
    const auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return values;
    // The 3 covers the two quotes and the colon: for alerts the value starts 6 + 3 = 9 characters
    // after the match.
    std::size_t position = at + key.size() + 3;
    if (json[position] == '"') {
        values.push_back(DecodeJsonString(json, position));
        return values;
    }
    if (json[position] != '[') return values;
    ++position;
    while (position < json.size() && json[position] != ']') {
        // Decoding consumes the whole string, so a ']' inside a text does not end the array;
        // commas are stepped over one by one.
        if (json[position] == '"') values.push_back(DecodeJsonString(json, position));
        else ++position;
    }
    return values;
}

// The application is kept by reference and must outlive the browser.
TestBrowser::TestBrowser(Application& application, std::string urlBase)
    : application_(application), urlBase_(std::move(urlBase)) {}

Request TestBrowser::MakeRequest(const std::string& method, const std::string& path, const std::string& body,
                                 bool withCookie) const {
    Request request;
    request.method = method;
    request.urlBase = urlBase_;
    request.path = path;
    request.host = "127.0.0.1:8080";
    request.remoteAddress = remoteAddress_;
    request.node = node_;
    request.body = body;
    // A POST made with the page script switched off is the one request that goes without this
    // header; that is what makes it a plain form post.
    if (method != "POST" || pageScript_) request.headers.emplace_back("X-Webform", "fetch");
    if (method == "POST") request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    if (withCookie && !cookies_.empty()) {
        std::string cookie;
        for (const auto& [name, value] : cookies_) cookie += (cookie.empty() ? "" : "; ") + name + "=" + value;
        request.headers.emplace_back("Cookie", cookie);
    }
    return request;
}

// Keeps what a browser would keep of an answer, including an error answer, whose body then
// replaces the page.
void TestBrowser::Remember(const Response& response) {
    for (const auto& [name, value] : response.headers) {
        if (name != "Set-Cookie") continue;
        const auto equals = value.find('=');
        const auto end = value.find(';');
        const std::string cookieName = value.substr(0, equals);
        // For "a=1; Path=/" equals is 1 and end is 3, so one character, "1", is taken. Without a
        // ';' the length is larger than the text and substr stops at its end.
        const std::string cookieValue = value.substr(equals + 1, end - equals - 1);
        if (value.find("Max-Age=0") != std::string::npos) cookies_.erase(cookieName);
        else cookies_[cookieName] = cookieValue;
    }
    html_ = response.body;
    status_ = response.status;
    // The page script puts a new address of the session (after a sign-in) in the address bar.
    const std::string address = Action("address");
    // Action reads html_, so this works only after the new body has been stored.
    if (!address.empty()) TakeSessionPath(address);
}

// The identifier is whatever follows the last slash: "/site/s/ab12" gives "ab12".
void TestBrowser::TakeSessionPath(const std::string& path) {
    sessionPath_ = path;
    sessionId_ = sessionPath_.substr(sessionPath_.rfind('/') + 1);
}

// Sends the cookies already held, so opening again starts another session of the same browser. The
// address sits in markup and is unescaped before use; an answer without one throws, with its body
// in the message.
void TestBrowser::Open() {
    const Response start = application_.Handle(MakeRequest("GET", "/", "", true));
    Remember(start);
    std::smatch match;
    static const std::regex address("url=([^\"]+)\"");
    if (!std::regex_search(start.body, match, address))
        throw std::runtime_error("no session address in: " + start.body);
    TakeSessionPath(Unescape(match[1].str()));
    Reload();
}

Response TestBrowser::Reload() {
    Response response = application_.Handle(MakeRequest("GET", "/s/" + sessionId_, "", true));
    Remember(response);
    return response;
}

// Empty when the remembered answer has no such field.
std::string TestBrowser::Sequence() const {
    std::smatch match;
    static const std::regex sequence("name=\"__seq\" value=\"([0-9]+)\"");
    if (std::regex_search(html_, match, sequence)) return match[1].str();
    return {};
}

Response TestBrowser::PostRaw(const std::vector<std::pair<std::string, std::string>>& fields, bool withCookie) {
    std::string body;
    for (const auto& [name, value] : fields)
        body += (body.empty() ? "" : "&") + EncodeUrlComponent(name) + "=" + EncodeUrlComponent(value);
    Response response = application_.Handle(MakeRequest("POST", "/s/" + sessionId_, body, withCookie));
    // With the page script the new address arrives in the action block and is taken here; a plain
    // post gets a 303 instead, and the caller then receives the page it leads to rather than the
    // redirect.
    Remember(response);
    // A plain post may be sent on to the session's new address.
    if (response.status == 303 && response.location.rfind(urlBase_ + "/s/", 0) == 0) {
        TakeSessionPath(response.location);
        return Reload();
    }
    return response;
}

Response TestBrowser::Click(const std::string& id, const std::map<std::string, std::string>& fields,
                            const std::string& kind, const std::string& argument) {
    // These four go first; the control values follow in the order of the map, one per name.
    std::vector<std::pair<std::string, std::string>> post{
        {"__seq", Sequence()}, {"__event", id}, {"__kind", kind}, {"__arg", argument}};
    std::map<std::string, std::string> values;
    // What the page showed in its text inputs, as a browser would send it back.
    static const std::regex input("<input id=\"([^\"]+)\"[^>]*?type=\"(text|password|date)\"[^>]*? value=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html_.begin(), html_.end(), input); it != std::sregex_iterator(); ++it)
        values[Unescape((*it)[1].str())] = Unescape((*it)[3].str());
    // And the chosen item of every enabled drop-down list (its first item when none is marked).
    static const std::regex select("<select id=\"([^\"]+)\"([^>]*)>([\\s\\S]*?)</select>");
    static const std::regex option("<option value=\"([^\"]*)\"( selected)?");
    for (auto it = std::sregex_iterator(html_.begin(), html_.end(), select); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[2].str();
        // List boxes post only what is selected; the tests name it.
        if (attributes.find("wf-combo") == std::string::npos || attributes.find(" disabled") != std::string::npos)
            continue;
        const std::string options = (*it)[3].str();
        std::optional<std::string> chosen;
        for (auto o = std::sregex_iterator(options.begin(), options.end(), option); o != std::sregex_iterator(); ++o) {
            // The first item stands until a marked one replaces it. The optional keeps a list
            // without items, which posts nothing, apart from an item whose value is empty.
            if (!chosen) chosen = Unescape((*o)[1].str());
            if ((*o)[2].matched) {
                chosen = Unescape((*o)[1].str());
                break;
            }
        }
        if (chosen) values[Unescape((*it)[1].str())] = *chosen;
    }
    // Runs after the page has been read, so the caller's values win over the rendered ones.
    for (const auto& [name, value] : fields) values[name] = value;
    for (const auto& [name, value] : values) post.emplace_back(name, value);
    return PostRaw(post);
}

std::string TestBrowser::Action(const std::string& key) const {
    const auto values = JsonStrings(ActionsBlock(html_), key);
    return values.empty() ? std::string() : values.front();
}

std::vector<std::string> TestBrowser::Alerts() const { return JsonStrings(ActionsBlock(html_), "alerts"); }

std::vector<std::string> TestBrowser::Scripts() const { return JsonStrings(ActionsBlock(html_), "scripts"); }

std::string TestBrowser::MessageWindow() const { return Action("messageWindow"); }

std::string TestBrowser::Redirect() const { return Action("redirect"); }

std::vector<TestBrowser::Window> TestBrowser::Windows() const {
    const std::vector<std::string> flat = JsonStrings(ActionsBlock(html_), "windows");
    std::vector<Window> windows;
    // Address, name and features come as one flat array. The bound drops an incomplete group at
    // the end: five strings give one window.
    for (std::size_t i = 0; i + 2 < flat.size(); i += 3)
        windows.push_back({flat[i], flat[i + 1], flat[i + 2]});
    return windows;
}

std::string TestBrowser::Navigation() const { return Action("navigate"); }

std::string TestBrowser::DownloadAddress() const { return Action("download"); }

// Goes out as a browser's own navigation, without the script's header, and skips Remember, so
// tests can probe an address without losing the current page.
Response TestBrowser::Get(const std::string& path, bool withCookie) {
    Request request = MakeRequest("GET", path, "", withCookie);
    std::erase_if(request.headers, [](const auto& header) { return header.first == "X-Webform"; });
    return application_.Handle(request);
}

bool TestBrowser::Shows(const std::string& id) const {
    // Both quotes are part of the search, so "Grupo" is not found in the id "NoGrupo".
    return html_.find("id=\"" + EscapeHtml(id) + "\"") != std::string::npos;
}

std::string TestBrowser::ValueOf(const std::string& id) const {
    std::smatch match;
    // The id is escaped for the regular expression, so a dot in it matches only a dot, and [^>]
    // keeps the search inside the element's own tag. A missing element and a missing value both
    // give an empty string.
    const std::regex pattern("id=\"" + std::regex_replace(id, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             "\"[^>]*? value=\"([^\"]*)\"");
    if (std::regex_search(html_, match, pattern)) return Unescape(match[1].str());
    return {};
}

std::string TestBrowser::TextOf(const std::string& id) const {
    std::smatch match;
    // Reads up to the next tag, so the text of nested elements is not included.
    const std::regex pattern("id=\"" + std::regex_replace(id, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             "\"[^>]*>([^<]*)<");
    if (std::regex_search(html_, match, pattern)) return Unescape(match[1].str());
    return {};
}

std::string TestBrowser::Title() const {
    std::smatch match;
    static const std::regex title("<title>([^<]*)</title>");
    if (std::regex_search(html_, match, title)) return Unescape(match[1].str());
    return {};
}

}  // namespace webform::testing
