/*
 * Routes a site's requests to browser sessions and builds the answers. Handle chooses by path: the
 * root starts a session, /s/ paths reach an existing one or a file it offers, and /r/ paths serve
 * resources without a session. Session and file requests first pass BoundSession, which ties an
 * identifier to the browser's cookie, and then work on the session inside a RequestScope. Removing
 * a session waits until that scope has closed, so the outcome is carried out of it in a local
 * variable. The cookie is shared by the sessions of one browser, and its codec is made once, on
 * first use.
 */
#include "webform/Application.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/Log.h"

#include "webform/FormValues.h"
#include "webform/Html.h"
#include "webform/Resources.h"

namespace webform {

namespace {

// Idle sessions are released within this much of their timeout.
constexpr std::chrono::seconds kSweepPeriod{30};

// One cookie per browser, whatever the number of its sessions.
const char* const kBrowserCookie = "wf_navegador";

// The header's value must be exactly "fetch"; such a caller gets its redirects as data in the
// answer's body, not as a 303.
bool IsFetch(const Request& request) { return request.Header("X-Webform") == "fetch"; }

}  // namespace

// A policy already in the response is kept, because a page may need its own; the name is compared
// with exact case. The other headers are appended without looking for earlier ones.
void AddStandardHeaders(Response& response) {
    const bool hasPolicy = std::any_of(response.headers.begin(), response.headers.end(), [](const auto& header) {
        return header.first == "Content-Security-Policy";
    });
    if (!hasPolicy) response.headers.emplace_back("Content-Security-Policy", ContentSecurityPolicy(""));
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
}

// The session manager is built from *controller_, so the class must declare controller_ before
// sessions_: members are initialised in the order of declaration, not of this list.
Application::Application(PageClass mainPage, std::unique_ptr<ServerController> controller)
    : mainPage_(std::move(mainPage)),
      controller_(std::move(controller)),
      sessions_(std::make_unique<SessionManager>(*controller_)) {}

Application::~Application() { Terminate(); }

// The sweeper stops first, so that it is not releasing idle sessions while EndAll ends them. The
// destructor calls this again after an explicit call, so both steps must bear repetition.
void Application::Terminate() {
    sessions_->StopSweeper();
    sessions_->EndAll();
}

Response Application::Handle(const Request& request) {
    Response response;
    const std::string& path = request.path;
    if (path.empty() || path == "/") {
        response = StartSession(request);
    } else if (path.rfind("/s/", 0) == 0) {
        // "/s/ab1/arquivo/t9" leaves "ab1/arquivo/t9" with the slash at 3. The nine characters
        // from there are "/arquivo/", so the identifier is "ab1" and the token, from position 12,
        // is "t9". Without a slash the whole rest is the identifier.
        const std::string rest = path.substr(3);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) {
            response = SessionRequest(request, rest);
        } else if (rest.compare(slash, 9, "/arquivo/") == 0) {
            response = FileRequest(request, rest.substr(0, slash), rest.substr(slash + 9));
        } else {
            response =
                Notice(request, 404, "Página não encontrada", "O endereço pedido não existe neste site.");
        }
    } else if (path.rfind("/r/", 0) == 0) {
        response = ResourceRequest(path.substr(3));
    } else {
        response = Notice(request, 404, "Página não encontrada", "O endereço pedido não existe neste site.");
    }
    // Added after the branches have joined, so notices, downloads and resources carry these
    // headers too.
    AddStandardHeaders(response);
    return response;
}

// Requests may arrive on several threads; call_once lets one of them build the codec while the
// others wait. If the key callback throws, the flag stays unset and the next call tries again.
const SessionCookie& Application::Cookies() {
    std::call_once(cookiesMade_, [this] {
        cookies_ = std::make_unique<SessionCookie>(
            controller_->BrowserCookieKey ? controller_->BrowserCookieKey() : std::string());
    });
    return *cookies_;
}

// A missing or empty cookie ends here, before the codec and its key are needed.
std::optional<BrowserBinding> Application::BindingOf(const Request& request) {
    const std::string value = request.Cookie(kBrowserCookie);
    if (value.empty()) return std::nullopt;
    return Cookies().Decode(value);
}

// The path keeps the cookie to this site: urlBase "/app" gives "/app/", an empty one "/". Secure
// is left out on plain HTTP, where browsers would not keep such a cookie. With no expiry given, it
// lasts as long as the browser's own session.
std::string Application::CookieHeader(const BrowserBinding& binding, const Request& request) {
    std::string cookie = std::string(kBrowserCookie) + "=" + Cookies().Encode(binding);
    cookie += "; Path=" + (request.urlBase.empty() ? std::string("/") : request.urlBase + "/");
    cookie += "; HttpOnly; SameSite=Strict";
    if (request.https) cookie += "; Secure";
    return cookie;
}

// The sweeper is asked to start at each new session, so StartSweeper must accept being called
// while it already runs.
Response Application::StartSession(const Request& request) {
    sessions_->StartSweeper(kSweepPeriod);
    // A cookie no host of the site issued is no cookie: the browser gets a secret of its own.
    const std::optional<BrowserBinding> known = BindingOf(request);
    // A known browser keeps its secret, so its sessions share one cookie; only a new secret calls
    // for Set-Cookie below.
    const BrowserBinding binding = known ? *known : BrowserBinding{SessionCookie::NewSecret(), false, {}};
    auto session = sessions_->Create(binding.secret, request.remoteAddress, request.node);
    // Set only when the main page fails. It takes the message out of the block, so that Remove
    // runs after the RequestScope has ended.
    std::optional<std::string> failure;
    {
        const RequestScope scope(*session, request);
        session->SetStartAddress(request.remoteAddress);
        session->SetBrowserSignedInBefore(binding.signedInBefore);
        try {
            PageClass mainPage = mainPage_;
            if (controller_->OnNewSession) controller_->OnNewSession(*session, mainPage);
            Page& page = session->CreatePage(mainPage);
            session->Show(page);
        } catch (const std::exception& error) {
            platform::log::Error(controller_->LogSource,
                                 session->LogName() + " não pôde ser iniciada: " + error.what());
            // The visitor sees the controller's wording if it supplies one; the log above gets the
            // original message either way.
            failure = controller_->DescribeError ? controller_->DescribeError(error) : error.what();
        }
    }
    if (failure) {
        // The main page could not be made: this session cannot be used.
        sessions_->Remove(session, SessionEnd::FailedStart);
        return Notice(request, 500, "Erro ao iniciar a sessão", *failure);
    }
    // A page of our own moves the browser on, so that the cookie counts as set
    // by this site even when the visitor came from a link on another site.
    const std::string address = request.urlBase + "/s/" + session->Id();
    Response response;
    if (!known) response.headers.emplace_back("Set-Cookie", CookieHeader(binding, request));
    response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                    "<meta http-equiv=\"refresh\" content=\"0;url=" + EscapeHtml(address) + "\">"
                    "<title>Certificação</title></head><body><p><a href=\"" + EscapeHtml(address) +
                    "\">Continuar</a></p></body></html>\n";
    return response;
}

Response Application::StartAfresh(const Request& request) const {
    // The visitor's session is not here: the site's address gives a new one. The event script follows
    // the redirect of the answer's actions; a plain request is sent on.
    const std::string address = request.urlBase + "/";
    // An event request gets the address as JSON in the body, since a 303 would be followed by the
    // fetch itself and not by the page. For a plain request, 303 makes the browser use GET even
    // after a POST.
    Response response;
    if (IsFetch(request)) {
        response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Certificação</title>"
                        "</head><body><script type=\"application/json\" id=\"wf-actions\">{\"redirect\":" +
                        JsString(address) + "}</script></body></html>\n";
    } else {
        response.status = 303;
        response.location = address;
    }
    return response;
}

// A null session means unknown, bound to another browser, or, under RestrictIPs, called from
// another address. Callers must test the session before using the binding, which may be filled in
// even when the session is null.
Application::Bound Application::BoundSession(const Request& request, const std::string& id) {
    Bound bound{sessions_->Find(id), {}};
    if (!bound.session) return bound;
    const std::optional<BrowserBinding> binding = BindingOf(request);
    if (!binding || !bound.session->TakesBrowser(*binding)) {
        platform::log::Warning(controller_->LogSource, bound.session->LogName() + ": pedido de " +
                                                           request.remoteAddress +
                                                           " sem o cookie do navegador recusado");
        bound.session = nullptr;
        return bound;
    }
    bound.binding = *binding;
    if (controller_->RestrictIPs && request.remoteAddress != bound.session->RemoteAddress())
        bound.session = nullptr;
    return bound;
}

Response Application::SessionRequest(const Request& request, const std::string& id) {
    auto [session, binding] = BoundSession(request, id);
    // This host never made an identifier of another node: its host is gone, and the proxy sent it here.
    if (!session && (sessions_->WasDropped(id) || SessionManager::NodeOf(id) != request.node))
        return StartAfresh(request);
    // Reached when the identifier names this node and was not dropped: the session is unknown here
    // or BoundSession refused it. Both get the same text, so the answer does not tell which.
    if (!session)
        return Notice(request, 404, "Sessão encerrada",
                      "A sessão não foi encontrada ou expirou. Abra o endereço do site novamente para iniciar "
                      "uma nova sessão.");

    Response response;
    bool terminate = false;
    {
        const RequestScope scope(*session, request);
        // The session may have ended between the lookup and the opening of this scope, so it is
        // checked again here.
        if (session->Ended())
            return Notice(request, 404, "Sessão encerrada", "A sessão não foi encontrada ou expirou.");
        session->Touch(sessions_->Now());
        session->SetBrowserSignedInBefore(binding.signedInBefore);
        // Any method other than POST just renders the active page.
        const bool posted = request.method == "POST";
        response = posted ? session->HandlePost(FormValues::Parse(request.body), IsFetch(request))
                          : session->RenderActivePage();
        sessions_->Used(*session, posted);
        // The new secret of a sign-in; the browser's other sessions, still bound to the one it replaces,
        // follow with their next request.
        if (session->SignedInThisRequest())
            response.headers.emplace_back(
                "Set-Cookie",
                CookieHeader(BrowserBinding{session->BrowserSecret(), true, binding.secret}, request));
        // Read inside the scope, acted on after it: the session is removed only once the
        // RequestScope has closed.
        terminate = session->Terminating();
        // A plain request swaps the rendered page for a redirect, starting from an empty response.
        // An event request keeps the answer HandlePost made.
        if (terminate && !IsFetch(request)) {
            response = Response{};
            response.status = 303;
            response.location = session->RedirectAddress();
        }
    }
    if (terminate) sessions_->Remove(session, SessionEnd::LogOut);
    return response;
}

// An unknown or refused session, a method other than GET, an ended session and a token without a
// file all leave file empty and give the same 404. Unlike SessionRequest, it does not start afresh
// for another node's identifier.
Response Application::FileRequest(const Request& request, const std::string& id, const std::string& token) {
    const auto session = BoundSession(request, id).session;
    std::optional<Response> file;
    if (session && request.method == "GET") {
        const RequestScope scope(*session, request);
        if (!session->Ended()) {
            session->Touch(sessions_->Now());
            file = session->Download(token);
        }
    }
    if (!file)
        return Notice(request, 404, "Arquivo não encontrado", "O arquivo pedido não está mais disponível.");
    // Moved because returning *file would copy the whole download.
    return std::move(*file);
}

Response Application::ResourceRequest(const std::string& name) const {
    const auto* resource = Resources::Instance().Find(name);
    Response response;
    if (!resource) {
        response.status = 404;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "Recurso não encontrado";
        return response;
    }
    response.contentType = resource->contentType;
    // Copied by length, so zero bytes in a binary resource survive.
    response.body.assign(resource->bytes.data(), resource->bytes.size());
    return response;
}

// Title and text are escaped here, so callers pass plain text; it can be an exception's message.
Response Application::Notice(const Request& request, int status, const std::string& title,
                             const std::string& text) const {
    Response response;
    response.status = status;
    const std::string start = request.urlBase + "/";
    response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>" + EscapeHtml(title) +
                    "</title></head><body style=\"font-family:Verdana,sans-serif\"><h1 style=\"font-size:14pt\">" +
                    EscapeHtml(title) + "</h1><p>" + EscapeHtml(text) + "</p><p><a href=\"" + EscapeHtml(start) +
                    "\">Iniciar uma nova sessão</a></p></body></html>\n";
    return response;
}

}  // namespace webform
