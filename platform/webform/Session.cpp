#include "webform/Session.h"

#include <algorithm>
#include <stdexcept>

#include "common/SilentAbort.h"
#include "webform/Html.h"
#include "webform/Random.h"
#include "webform/ServerController.h"

namespace webform {

namespace {

thread_local Session* currentSession = nullptr;

const char* const kResyncWarning =
    "Esta página não é mais a página atual (foi usado o botão Voltar do navegador ou uma janela antiga). "
    "A página atual foi exibida novamente.";

}  // namespace

Session::Session(std::string id, std::string cookieSecret, const ServerController& controller)
    : id_(std::move(id)),
      cookieSecret_(std::move(cookieSecret)),
      cookieName_("wf_" + id_),
      controller_(controller),
      lastAccess_(std::chrono::steady_clock::now()),
      // Sequence numbers of one session start at a random point, so that a
      // number of another session is out of range here.
      sequenceBase_(RandomNumber() & 0x000FFFFFFFFFFFFFULL) {}

Session::~Session() { End(); }

Session& Session::Current() {
    if (!currentSession) throw std::logic_error("Nenhuma sessão ativa nesta linha de execução");
    return *currentSession;
}

Session* Session::CurrentOrNull() { return currentSession; }

CurrentSessionScope::CurrentSessionScope(Session& session) : previous_(currentSession) {
    currentSession = &session;
}

CurrentSessionScope::~CurrentSessionScope() { currentSession = previous_; }

std::vector<Page*> Session::Pages() const {
    std::vector<Page*> pages;
    for (const auto& page : pages_) pages.push_back(page.get());
    return pages;
}

Page* Session::ActivePage() const { return stack_.empty() ? nullptr : stack_.back(); }

Page& Session::CreatePage(const PageClass& pageClass) {
    pages_.push_back(pageClass.make());
    Page& page = *pages_.back();
    if (page.OnCreate) page.OnCreate(page);
    return page;
}

void Session::Show(Page& page) {
    std::erase(stack_, &page);
    stack_.push_back(&page);
}

void Session::Release(Page& page) {
    std::erase(stack_, &page);
    const auto owned = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.get() == &page; });
    if (owned == pages_.end()) return;
    // The page may be running the handler that released it.
    released_.push_back(std::move(*owned));
    pages_.erase(owned);
}

void Session::FinishRequest() { released_.clear(); }

void Session::ShowMessage(const std::string& text) { actions_.alerts.push_back(text); }

void Session::ShowMessageWindow(const std::string& html) { actions_.messageWindow = html; }

void Session::AddToInitProc(const std::string& script) { actions_.scripts.push_back(script); }

void Session::TerminateAndRedirect(const std::string& url) {
    terminating_ = true;
    redirectAddress_ = url;
}

void Session::SetRequestInfo(const std::string& host, const std::string& urlBase, bool https) {
    host_ = host;
    urlBase_ = urlBase;
    https_ = https;
}

void Session::End() {
    if (ended_) return;
    ended_ = true;
    const CurrentSessionScope scope(*this);
    stack_.clear();
    released_.clear();
    // Newest first: later pages may lean on earlier ones.
    while (!pages_.empty()) pages_.pop_back();
    data_.reset();
}

std::string Session::ActionsJson(const std::string& focusId) {
    std::string json = "{\"alerts\":[";
    for (std::size_t i = 0; i < actions_.alerts.size(); ++i) {
        if (i) json += ',';
        json += JsString(actions_.alerts[i]);
    }
    json += "],\"messageWindow\":";
    json += actions_.messageWindow ? JsString(*actions_.messageWindow) : "null";
    json += ",\"scripts\":[";
    for (std::size_t i = 0; i < actions_.scripts.size(); ++i) {
        if (i) json += ',';
        json += JsString(actions_.scripts[i]);
    }
    json += "],\"focus\":" + JsString(focusId);
    json += ",\"redirect\":" + (terminating_ ? JsString(redirectAddress_) : std::string("null"));
    json += '}';
    actions_ = {};
    return json;
}

Response Session::Document(const std::string& title, const std::string& background, const std::string& bodyHtml,
                           const std::string& focusId) {
    const std::string base = EscapeHtml(urlBase_);
    std::string html;
    html.reserve(bodyHtml.size() + 2048);
    html += "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">";
    html += "<meta name=\"referrer\" content=\"no-referrer\">";
    html += "<title>" + EscapeHtml(title) + "</title>";
    for (const auto& sheet : controller_.StyleSheets)
        html += "<link rel=\"stylesheet\" href=\"" + base + "/r/" + EscapeHtml(sheet) + "\">";
    html += "<script src=\"" + base + "/r/webform.js\" defer></script></head>";
    html += "<body style=\"background-color:" + EscapeHtml(background) + "\">";
    html += "<form id=\"wf-form\" method=\"post\" autocomplete=\"off\" action=\"" + base + "/s/" + id_ + "\">";
    html += "<input type=\"hidden\" name=\"__seq\" value=\"" + std::to_string(CurrentSequence()) + "\">";
    html += "<input type=\"hidden\" name=\"__kind\" value=\"click\">";
    html += "<input type=\"hidden\" name=\"__arg\" value=\"\">";
    html += bodyHtml;
    html += "</form><script type=\"application/json\" id=\"wf-actions\">" + ActionsJson(focusId) + "</script>";
    html += "</body></html>\n";
    Response response;
    response.body = std::move(html);
    return response;
}

Response Session::RenderActivePage() {
    if (terminating_) return Document("", "#FFFFFF", "", "");
    Page* page = ActivePage();
    // A render handler may show another page; that one is rendered instead.
    for (int attempt = 0; page && attempt < 3; ++attempt) {
        try {
            if (page->OnRender) page->OnRender(*page);
        } catch (const platform::SilentAbort&) {
        } catch (const std::exception& error) {
            if (*error.what()) ShowMessage(error.what());
        }
        if (ActivePage() == page) break;
        page = ActivePage();
    }
    if (!page) return Document("", "#FFFFFF", "", "");
    const Element body = page->RenderBody(*this);
    return Document(page->Title(), page->BackgroundColor(), body.Render(), page->FocusId());
}

Response Session::HandlePost(const FormValues& values) {
    std::uint64_t sequence = 0;
    bool valid = false;
    try {
        std::size_t used = 0;
        const std::string text = values.Get("__seq");
        sequence = std::stoull(text, &used);
        valid = used == text.size() && !text.empty();
    } catch (const std::exception&) {
        valid = false;
    }
    const std::uint64_t current = CurrentSequence();
    if (valid && sequence == current) {
        if (Page* page = ActivePage()) {
            try {
                page->ApplySubmitted(values);
                page->Dispatch(values.Get("__event"), values.Get("__kind"), values.Get("__arg"));
            } catch (const platform::SilentAbort&) {
                // Cancelled on purpose: whatever message belongs to it was shown already.
            } catch (const std::exception& error) {
                if (*error.what()) ShowMessage(error.what());
            }
        }
        ++sequence_;
        Response response = RenderActivePage();
        lastPost_.emplace(sequence, response);
        return response;
    }
    if (valid && lastPost_ && lastPost_->first == sequence) return lastPost_->second;
    if (valid && sequence >= sequenceBase_ && sequence < current) {
        if (controller_.ShowResyncWarning) ShowMessage(kResyncWarning);
        return RenderActivePage();
    }
    Response response;
    response.status = 409;
    response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Requisição inválida</title>"
                    "</head><body><p>Requisição fora de sequência: nada foi alterado.</p><p><a href=\"" +
                    EscapeHtml(urlBase_ + "/s/" + id_) + "\">Voltar à página atual</a></p></body></html>\n";
    return response;
}

}  // namespace webform
