/*
 * Starts a web application over a fresh product database, opens its page in a test browser and
 * offers helpers that post clicks and read the markup back. The constructor needs its order:
 * database, application, browser. Data and page are looked up by the browser's session id on each
 * call, so tests touch the same objects that the requests work on.
 */
#include "DataboundFixture.h"

#include <regex>

#include "webform/Html.h"
#include "webform/Session.h"

namespace webform::testing {

DataboundFixture::DataboundFixture() {
    auto controller = std::make_unique<ServerController>();
    // The entries are copied into the handler, so a new session builds its own site data from them
    // without reading the fixture again.
    controller->OnNewSession = [entries = database_.LoginEntries()](Session& session, PageClass&) {
        session.SetData(std::make_unique<DataboundSiteData>(entries));
    };
    application_ = std::make_unique<Application>(TDataboundPage::Class(), std::move(controller));
    browser_ = std::make_unique<TestBrowser>(*application_);
    browser_->Open();
}

DataboundSiteData& DataboundFixture::Data() const {
    return application_->Sessions().Find(browser_->SessionId())->Data<DataboundSiteData>();
}

TDataboundPage& DataboundFixture::ThePage() const {
    return static_cast<TDataboundPage&>(*application_->Sessions().Find(browser_->SessionId())->ActivePage());
}

std::vector<std::string> DataboundFixture::Click(const std::string& id, const std::string& argument,
                                                 const std::map<std::string, std::string>& fields,
                                                 const std::set<std::string>& unticked) {
    std::map<std::string, std::string> values;
    static const std::regex box("<input id=\"([^\"]+)\" type=\"checkbox\"[^>]*>");
    const std::string& html = browser_->Html();
    for (auto it = std::sregex_iterator(html.begin(), html.end(), box); it != std::sregex_iterator(); ++it) {
        const std::string tag = (*it)[0].str();
        const std::string name = (*it)[1].str();
        const bool ticked = tag.find(" checked") != std::string::npos;
        const bool disabled = tag.find(" disabled") != std::string::npos;
        // Unticked and disabled boxes are left out altogether, as in an HTML form post, where
        // absence means off.
        if (ticked && !disabled && !unticked.contains(name)) values[name] = "1";
    }
    // Written last, so an explicit field wins over the rendered state of a box.
    for (const auto& [name, value] : fields) values[name] = value;
    browser_->Click(id, values, "click", argument);
    return browser_->Alerts();
}

std::string DataboundFixture::TagOf(const std::string& id) const {
    const std::string& html = browser_->Html();
    // The leading space keeps attributes that merely end in id, such as data-id, from matching.
    const auto at = html.find(" id=\"" + EscapeHtml(id) + "\"");
    if (at == std::string::npos) return {};
    const auto start = html.rfind('<', at);
    return html.substr(start, html.find('>', at) - start + 1);
}

}  // namespace webform::testing
