#pragma once

#include <map>
#include <string>
#include <vector>

#include "webform/Application.h"

namespace webform::testing {

/// Drives an Application in-process the way the page script does: keeps the
/// cookies, the session's address (and follows it when the answer moves it, as
/// at a sign-in) and the page's sequence number, and reads what the answer asks
/// the browser to do.
class TestBrowser {
public:
    explicit TestBrowser(Application& application, std::string urlBase = "/site");

    /// The client address the requests come from (127.0.0.1 unless set).
    void SetRemoteAddress(std::string address) { remoteAddress_ = std::move(address); }
    /// The host's node name the requests carry (none unless set).
    void SetNode(std::string node) { node_ = std::move(node); }
    /// Whether posts come from the page script (the default) or as plain form posts, whose redirects
    /// the browser follows.
    void SetPageScript(bool on) { pageScript_ = on; }
    /// Replaces a cookie the browser holds (or sets one).
    void SetCookie(const std::string& name, const std::string& value) { cookies_[name] = value; }

    /// Opens the site's address: a new session on its main page.
    void Open();
    /// Reloads the current page.
    Response Reload();
    /// Posts an event of a control, with the given field values on top of
    /// what the page showed (inputs keep their rendered values otherwise).
    Response Click(const std::string& id, const std::map<std::string, std::string>& fields = {},
                   const std::string& kind = "click", const std::string& argument = "");
    /// Posts exactly these fields (the sequence number included by the caller).
    Response PostRaw(const std::vector<std::pair<std::string, std::string>>& fields, bool withCookie = true);

    const std::string& SessionId() const { return sessionId_; }
    const std::string& SessionPath() const { return sessionPath_; }
    const std::string& Html() const { return html_; }
    std::string Sequence() const;
    /// The alert texts of the last answer.
    std::vector<std::string> Alerts() const;
    std::vector<std::string> Scripts() const;
    std::string MessageWindow() const;
    std::string Redirect() const;
    /// The windows the last answer opens: address, name and features of each.
    struct Window {
        std::string address;
        std::string name;
        std::string features;
    };
    std::vector<Window> Windows() const;
    /// Where the last answer sends the window while the session goes on; empty for nowhere.
    std::string Navigation() const;
    /// The address of the file the last answer offers; empty for none.
    std::string DownloadAddress() const;
    /// A GET of an address under the URL base (as the browser would fetch it), with the cookies.
    Response Get(const std::string& path, bool withCookie = true);
    /// The status of the last answer.
    int Status() const { return status_; }
    /// The cookies the browser holds.
    const std::map<std::string, std::string>& Cookies() const { return cookies_; }
    /// Whether the last page shows an element with that id.
    bool Shows(const std::string& id) const;
    /// The rendered value attribute (or text) of an element.
    std::string ValueOf(const std::string& id) const;
    std::string TextOf(const std::string& id) const;
    std::string Title() const;

    Request MakeRequest(const std::string& method, const std::string& path, const std::string& body,
                        bool withCookie) const;
    void Remember(const Response& response);

private:
    /// The one text the last answer's actions hold under key; empty for none.
    std::string Action(const std::string& key) const;
    void TakeSessionPath(const std::string& path);

    Application& application_;
    std::string urlBase_;
    std::string remoteAddress_ = "127.0.0.1";
    std::string node_;
    bool pageScript_ = true;
    std::string sessionId_;
    std::string sessionPath_;
    std::map<std::string, std::string> cookies_;
    std::string html_;
    int status_ = 0;
};

/// The JSON string values of a key in the page's action block, decoded.
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key);

}  // namespace webform::testing
