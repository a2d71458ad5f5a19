/*
 * Runs one browser session across its requests: it owns the pages, keeps a stack whose top is the
 * page shown, checks each post by a sequence number and renders the answer. A RequestScope
 * brackets a request: it locks the session, makes it current and calls StartRequest, and at its
 * end FinishRequest frees what handlers released. In between, HandlePost or RenderActivePage works
 * on the active page while messages, windows and navigation gather in actions_. ActionsJson
 * empties actions_ into the next document, so what one answer does not carry waits for a later
 * one.
 */
#include "webform/Session.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <stdexcept>

#include "common/Log.h"
#include "common/SilentAbort.h"
#include "webform/Element.h"
#include "webform/Html.h"
#include "webform/Random.h"
#include "webform/ServerController.h"
#include "webform/SessionCookie.h"
#include "webform/SessionManager.h"

namespace webform {

namespace {

thread_local Session* currentSession = nullptr;

const char* const kResyncWarning =
    "Esta página não é mais a página atual (foi usado o botão Voltar do navegador ou uma janela antiga). "
    "A página atual foi exibida novamente.";

std::string JsonArray(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) json += ',';
        json += JsString(texts[i]);
    }
    return json + "]";
}

std::string JsonOptional(const std::optional<std::string>& text) {
    return text ? JsString(*text) : "null";
}

// A file name as a header parameter: the plain form for old browsers, the UTF-8 form for the rest.
std::string AttachmentDisposition(const std::string& fileName) {
    // Quotes and backslashes would break the quoted form and control characters the header line,
    // so they become '_', as does each byte from 0x7F up: "ação.pdf" in UTF-8 gives "a____o.pdf".
    std::string plain;
    for (const char c : fileName) {
        const auto u = static_cast<unsigned char>(c);
        plain += u < 0x20 || u >= 0x7F || c == '"' || c == '\\' || c == '/' ? '_' : c;
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + EncodeUrlComponent(fileName);
}

}  // namespace

// The mask keeps the low 52 bits of the random number, so the base plus the count of posts stays
// well inside 64 bits.
Session::Session(std::string id, std::string browserSecret, const ServerController& controller,
                 SessionManager* manager)
    : id_(std::move(id)),
      browserSecret_(std::move(browserSecret)),
      controller_(controller),
      manager_(manager),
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
    platform::log::SetThreadContext(session.LogName());
}

CurrentSessionScope::~CurrentSessionScope() {
    currentSession = previous_;
    platform::log::SetThreadContext(previous_ ? previous_->LogName() : std::string());
}

// Members are built in declared order, so the lock is held before the session becomes current. The
// address is set before StartRequest so that the data's RequestStarting already sees it.
RequestScope::RequestScope(Session& session, const Request& request)
    : session_(session), lock_(session.RequestMutex()), current_(session) {
    session_.SetRequestInfo(request.host, request.urlBase, request.https);
    session_.StartRequest();
}

// Runs while lock_ and current_ still stand; they are undone after this body, current_ first, so
// cleanup code can still call Session::Current.
RequestScope::~RequestScope() {
    session_.FinishRequest();
}

std::vector<Page*> Session::Pages() const {
    std::vector<Page*> pages;
    for (const auto& page : pages_) pages.push_back(page.get());
    return pages;
}

std::string Session::Id() const {
    std::lock_guard lock(identityMutex_);
    return id_;
}

std::string Session::BrowserSecret() const {
    std::lock_guard lock(identityMutex_);
    return browserSecret_;
}

std::string Session::LogName() const {
    return "sessão " + platform::log::Abbreviated(Id());
}

void Session::MarkSignedIn() {
    // Must come first: the manager gives the new identifier through Renew, and the address below
    // is built from id_. Without a manager the identifier stays as it was.
    if (manager_) manager_->SignIn(*this);
    signedIn_ = true;
    signedInThisRequest_ = true;
    browserSignedInBefore_ = true;
    actions_.address = urlBase_ + "/s/" + id_;
}

void Session::Renew(std::string id, std::string browserSecret) {
    {
        // The inner block frees the mutex before LogName runs: LogName locks it again through
        // Id(), and std::mutex is not recursive.
        std::lock_guard lock(identityMutex_);
        id_ = std::move(id);
        browserSecret_ = std::move(browserSecret);
    }
    // The lines the rest of this request writes name the session by its new id.
    if (currentSession == this) platform::log::SetThreadContext(LogName());
}

// Suppose the session holds secret A and a sign-in in another session moved the browser from A to
// B: the binding brings B with A as previous, so the session adopts B and matches it directly from
// then on.
bool Session::TakesBrowser(const BrowserBinding& binding) {
    std::lock_guard lock(identityMutex_);
    if (SameSecret(binding.secret, browserSecret_)) return true;
    if (!SameSecret(binding.previousSecret, browserSecret_)) return false;
    browserSecret_ = binding.secret;
    return true;
}

Page* Session::ActivePage() const { return stack_.empty() ? nullptr : stack_.back(); }

void Session::CheckPermission(int permission, const std::string& pageName) const {
    if (permission == 0 || !controller_.HasPermission || controller_.HasPermission(permission)) return;
    platform::log::Warning(
        controller_.LogSource,
        LogName() + ": página " + pageName + " recusada, falta a permissão " + std::to_string(permission));
    throw AccessDenied("Você não tem permissão para abrir esta página.");
}

Page& Session::CreatePage(const PageClass& pageClass) {
    CheckPermission(pageClass.permission, pageClass.PageName());
    // Owned before OnCreate runs, so the handler finds the page in Pages(); if the handler throws,
    // the page stays in pages_. Creating does not put it on the stack; Show does.
    pages_.push_back(pageClass.make());
    Page& page = *pages_.back();
    if (page.OnCreate) page.OnCreate(page);
    return page;
}

void Session::Show(Page& page) {
    // Checked first, so a refusal leaves the stack as it was. Erasing before pushing keeps a page
    // on it at most once: showing A on A, B, C gives B, C, A.
    CheckPermission(page.Permission(), page.Name());
    std::erase(stack_, &page);
    stack_.push_back(&page);
}

void Session::Release(Page& page) {
    // The page below, if there is one, becomes active. A second Release of the same page finds no
    // owner in pages_ and ends there.
    std::erase(stack_, &page);
    const auto owned = std::find_if(pages_.begin(), pages_.end(), [&](const auto& p) { return p.get() == &page; });
    if (owned == pages_.end()) return;
    // The page may be running the handler that released it.
    released_.push_back(std::move(*owned));
    pages_.erase(owned);
}

void Session::Discard(std::unique_ptr<Component> component) {
    discarded_.push_back(std::move(component));
}

void Session::StartRequest() {
    signedInThisRequest_ = false;
    eventStoppedAtStart_ = false;
    if (!data_) return;
    // Comparing addresses works because a released page lives in released_ until FinishRequest, so
    // a new page cannot take its place in memory meanwhile.
    const Page* shown = ActivePage();
    bool started = true;
    try {
        data_->RequestStarting();
    } catch (const std::exception& error) {
        ReportError(error);
        started = false;
    }
    // A start that failed could not tell what the session may do now: its event runs nowhere either.
    eventStoppedAtStart_ = !started || ActivePage() != shown;
}

void Session::FinishRequest() {
    // Freed before RequestEnded, while the data is still there. Errors are caught below because
    // this runs in RequestScope's destructor, where an escaping exception would end the process.
    discarded_.clear();
    released_.clear();
    if (data_) {
        try {
            data_->RequestEnded();
        } catch (const std::exception& error) {
            platform::log::Error(controller_.LogSource, LogName() + " não pôde encerrar o pedido: " + error.what());
        }
    }
    // Without a log-in, nothing is held between requests that the next one can take back.
    if (!signedIn_) Rest();
}

void Session::ShowMessage(const std::string& text) { actions_.alerts.push_back(text); }

void Session::ShowMessageWindow(const std::string& html) { actions_.messageWindow = html; }

void Session::AddToInitProc(const std::string& script) { actions_.scripts.push_back(script); }

void Session::OpenWindow(const std::string& address, const std::string& windowName,
                         const std::string& features) {
    actions_.windows.insert(actions_.windows.end(), {address, windowName, features});
}

void Session::NavigateTo(const std::string& address) {
    actions_.navigation = address;
}

void Session::SendFile(std::string fileName, std::string contentType, std::string bytes) {
    // Each file gets a new token of 32 hex digits, so the address of a replaced file no longer
    // matches in Download.
    file_ = OfferedFile{RandomHex(16), std::move(fileName), std::move(contentType), std::move(bytes)};
    actions_.download = urlBase_ + "/s/" + id_ + "/arquivo/" + file_->token;
}

std::optional<Response> Session::Download(const std::string& token) const {
    if (!file_ || token != file_->token) return std::nullopt;
    Response response;
    response.contentType = file_->contentType;
    response.headers.emplace_back("Content-Disposition", AttachmentDisposition(file_->fileName));
    response.body = file_->bytes;
    return response;
}

void Session::TerminateAndRedirect(const std::string& url) {
    // Only sets the mark: rendering then gives an empty page whose actions carry the redirect. The
    // session is not ended here.
    terminating_ = true;
    redirectAddress_ = url;
}

void Session::ReportError(const std::exception& error) {
    if (dynamic_cast<const platform::SilentAbort*>(&error)) return;
    const Page* page = ActivePage();
    platform::log::Error(
        controller_.LogSource,
        LogName() + ", página " + (page ? page->Name() : std::string("(nenhuma)")) + ": " + error.what());
    const std::string text = controller_.DescribeError ? controller_.DescribeError(error) : error.what();
    if (!text.empty()) ShowMessage(text);
}

void Session::SetRequestInfo(const std::string& host, const std::string& urlBase, bool https) {
    host_ = host;
    urlBase_ = urlBase;
    https_ = https;
}

void Session::End() {
    if (ended_) return;
    // Set first, so an End called again from a page's destructor returns at once. The scope lets
    // destructors use Session::Current outside a request, and the data goes last because pages
    // observe it.
    ended_ = true;
    const CurrentSessionScope scope(*this);
    stack_.clear();
    discarded_.clear();
    released_.clear();
    // Newest first: later pages may lean on earlier ones.
    while (!pages_.empty()) pages_.pop_back();
    data_.reset();
}

void Session::Rest() {
    if (ended_ || Resting()) return;
    // Marked before the call, so a Rest that fails is not tried again until Touch clears the mark.
    resting_.store(true, std::memory_order_relaxed);
    const CurrentSessionScope scope(*this);
    try {
        if (data_) data_->Rest();
    } catch (const std::exception& error) {
        platform::log::Warning(controller_.LogSource, LogName() + " não pôde repousar: " + error.what());
    }
}

std::string Session::ActionsJson(const std::string& focusId) {
    std::string json = "{\"alerts\":" + JsonArray(actions_.alerts);
    json += ",\"messageWindow\":" + JsonOptional(actions_.messageWindow);
    json += ",\"scripts\":" + JsonArray(actions_.scripts);
    json += ",\"windows\":" + JsonArray(actions_.windows);
    json += ",\"navigate\":" + JsonOptional(actions_.navigation);
    json += ",\"download\":" + JsonOptional(actions_.download);
    json += ",\"focus\":" + JsString(focusId);
    json += ",\"redirect\":" + (terminating_ ? JsString(redirectAddress_) : std::string("null"));
    json += ",\"address\":" + JsonOptional(actions_.address);
    json += '}';
    // Emptied once written, so each message goes out one time; the redirect is kept outside
    // actions_ and stays for a later document.
    actions_ = {};
    return json;
}

Response Session::Document(const std::string& title, const std::string& background, const Element* body,
                           const std::string& focusId) {
    std::string html;
    html.reserve(16384);
    const auto append = [&html](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) html.append(part.data(), part.size());
    };
    const std::string base = EscapeHtml(urlBase_);
    append({"<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">",
            "<meta name=\"referrer\" content=\"no-referrer\"><title>"});
    AppendEscapedHtml(html, title);
    html += "</title>";
    for (const auto& sheet : controller_.StyleSheets) {
        append({"<link rel=\"stylesheet\" href=\"", base, "/r/"});
        AppendEscapedHtml(html, sheet);
        html += "\">";
    }
    append({"<script src=\"", base, "/r/webform.js\" nonce=\"", scriptNonce_, "\" defer></script></head>",
            "<body style=\"background-color:"});
    AppendEscapedHtml(html, background);
    append({"\">", "<form id=\"wf-form\" method=\"post\" autocomplete=\"off\" action=\"", base, "/s/", id_, "\">",
            "<input type=\"hidden\" name=\"__seq\" value=\"", std::to_string(CurrentSequence()), "\">",
            "<input type=\"hidden\" name=\"__kind\" value=\"click\">", "<input type=\"hidden\" name=\"__arg\" value=\"\">"});
    if (body != nullptr) body->RenderTo(html);
    // ActionsJson is called after the body is written: if RenderTo throws, actions_ is still full
    // and the error page can carry it.
    append({"</form><script type=\"application/json\" id=\"wf-actions\">", ActionsJson(focusId), "</script>",
            "</body></html>\n"});
    Response response;
    response.body = std::move(html);
    response.headers.emplace_back("Content-Security-Policy", ContentSecurityPolicy(scriptNonce_));
    return response;
}

std::optional<Response> Session::TryRenderActivePage() {
    if (terminating_) return Document("", "#FFFFFF", nullptr, "");
    Page* page = ActivePage();
    // A render handler may show another page; that one is rendered instead.
    for (int attempt = 0; page && attempt < 3; ++attempt) {
        // If A's handler shows B, B's handler runs next. After three switches the page then on top
        // is rendered without its handler, which stops pages that show each other from looping. A
        // page whose handler throws is still rendered.
        try {
            if (page->OnRender) page->OnRender(*page);
        } catch (const std::exception& error) {
            ReportError(error);
        }
        if (ActivePage() == page) break;
        page = ActivePage();
    }
    if (!page) return Document("", "#FFFFFF", nullptr, "");
    try {
        const Element body = page->RenderBody(*this);
        return Document(page->Title(), page->BackgroundColor(), &body, page->FocusId());
    } catch (const std::exception& error) {
        ReportError(error);
        return std::nullopt;
    }
}

Response Session::RenderFailure() {
    // The browser keeps the page it shows (the page script reads the header); a full page load gets
    // this document, from which the current page can be asked for again.
    Element body("div");
    body.Class("wf-error");
    body.Add("h1").Text("Não foi possível exibir a página");
    body.Add("p").Text(
        "Ocorreu um erro ao montar a página. A operação foi registrada para os responsáveis pelo site.");
    body.Add("p").Add("a").Attribute("href", urlBase_ + "/s/" + id_).Text("Tentar novamente");
    Response response = Document("Erro", "#FFFFFF", &body, "");
    response.status = 500;
    response.headers.emplace_back("X-Webform-Keep", "1");
    return response;
}

Response Session::RenderActivePage() {
    std::optional<Response> rendered = TryRenderActivePage();
    return rendered ? std::move(*rendered) : RenderFailure();
}

// The number picks one of four outcomes. With base 1000 and three posts done, 1003 is current: its
// event runs and 1004 becomes current. Sent again, 1003 gets the stored answer and runs nothing;
// 1001 gets the active page, with a warning if the controller wants one; 1005 or 999 is refused
// with 409.
Response Session::HandlePost(const FormValues& values, bool scripted) {
    std::uint64_t sequence = 0;
    bool valid = false;
    try {
        std::size_t used = 0;
        const std::string text = values.Get("__seq");
        // stoull throws on text without a number or with one too large, and stops at the first
        // other character: "12x" reads 12 with used at 2 of 3, so it is not valid.
        sequence = std::stoull(text, &used);
        valid = used == text.size() && !text.empty();
    } catch (const std::exception&) {
        valid = false;
    }
    const std::uint64_t current = CurrentSequence();
    if (valid && sequence == current) {
        // An event is for the page it was posted from: when the request's start failed or took that page
        // away, or ends the session, it runs nowhere.
        if (Page* page = eventStoppedAtStart_ || terminating_ ? nullptr : ActivePage()) {
            // Declared outside the try: when the handler throws, the page stays up with its typed
            // text, and the session must still count as in the middle of a form.
            bool typed = false;
            try {
                const bool takesInput =
                    page->EventTakesInput(values.Get("__event"), values.Get("__kind"), values.Get("__arg"));
                typed = takesInput && page->HoldsTypedText(values);
                const std::vector<std::string> refusals =
                    takesInput ? page->ApplySubmitted(values) : std::vector<std::string>{};
                // Asked only when no value was refused; Dispatch runs only when both checks pass.
                const std::optional<std::string> missing =
                    refusals.empty()
                        ? page->MissingRequired(values, values.Get("__event"), values.Get("__kind"), values.Get("__arg"))
                        : std::nullopt;
                if (missing) {
                    // A post the page script would not have sent: the same warning, and nothing runs.
                    ShowMessage(*missing);
                } else if (refusals.empty()) {
                    page->Dispatch(values.Get("__event"), values.Get("__kind"), values.Get("__arg"));
                } else {
                    // Nothing runs on values the page did not take; every refused box keeps its text.
                    std::string message;
                    for (const std::string& refusal : refusals)
                        message += (message.empty() ? "" : "\n") + refusal;
                    ShowMessage(message);
                }
            } catch (const std::exception& error) {
                ReportError(error);
            }
            // A page that took typed text and is still shown was not sent successfully (that moves on).
            inTheMiddleOfAForm_ = typed && ActivePage() == page;
        }
        // The number moves on only with a page the browser can show: after a failed render its page is
        // still the current one.
        ++sequence_;
        // actions_ has not been written out yet, so its messages wait for the page at the new
        // address; lastPost_ keeps its earlier answer.
        if (signedInThisRequest_ && !scripted) {
            // The new address shows the page, with what this answer would have told.
            Response response;
            response.status = 303;
            response.location = urlBase_ + "/s/" + id_;
            return response;
        }
        // Document writes CurrentSequence into __seq, so the new page must be rendered after the
        // increment.
        std::optional<Response> rendered = TryRenderActivePage();
        if (!rendered) {
            // Takes the number back, so the page still in the browser can post with it again and
            // be treated as current.
            --sequence_;
            return RenderFailure();
        }
        // Copied under the posted number before the original is moved out; it replaces the
        // previous answer, so just the latest post can be repeated.
        lastPost_.emplace(sequence, *rendered);
        return std::move(*rendered);
    }
    if (valid && lastPost_ && lastPost_->first == sequence) return lastPost_->second;
    if (valid && sequence >= sequenceBase_ && sequence < current) {
        if (controller_.ShowResyncWarning) ShowMessage(kResyncWarning);
        // The number does not move here: the page sent carries the current one, and its next post
        // is accepted.
        return RenderActivePage();
    }
    platform::log::Warning(controller_.LogSource, LogName() + ": evento fora de sequência recusado");
    Response response;
    response.status = 409;
    response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Requisição inválida</title>"
                    "</head><body><p>Requisição fora de sequência: nada foi alterado.</p><p><a href=\"" +
                    EscapeHtml(urlBase_ + "/s/" + id_) + "\">Voltar à página atual</a></p></body></html>\n";
    return response;
}

}  // namespace webform
