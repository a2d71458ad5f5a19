#include "webform/Application.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/Log.h"

#include "webform/FormValues.h"
#include "webform/Html.h"
#include "webform/Random.h"
#include "webform/Resources.h"

namespace webform {

namespace {

bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Idle sessions are released within this much of their timeout.
constexpr std::chrono::seconds kSweepPeriod{30};

// One cookie per browser, whatever the number of its sessions.
const char* const kBrowserCookie = "wf_navegador";
constexpr std::size_t kBrowserSecretLength = 32;

bool IsFetch(const Request& request) { return request.Header("X-Webform") == "fetch"; }

bool IsBrowserSecret(const std::string& text) {
    return text.size() == kBrowserSecretLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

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

Application::Application(PageClass mainPage, std::unique_ptr<ServerController> controller)
    : mainPage_(std::move(mainPage)),
      controller_(std::move(controller)),
      sessions_(std::make_unique<SessionManager>(*controller_)) {}

Application::~Application() { Terminate(); }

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
    AddStandardHeaders(response);
    return response;
}

std::string Application::CookieHeader(const std::string& browserSecret, const Request& request) const {
    std::string cookie = std::string(kBrowserCookie) + "=" + browserSecret;
    cookie += "; Path=" + (request.urlBase.empty() ? std::string("/") : request.urlBase + "/");
    cookie += "; HttpOnly; SameSite=Strict";
    if (request.https) cookie += "; Secure";
    return cookie;
}

Response Application::StartSession(const Request& request) {
    sessions_->StartSweeper(kSweepPeriod);
    std::string browserSecret = request.Cookie(kBrowserCookie);
    const bool knownBrowser = IsBrowserSecret(browserSecret);
    if (!knownBrowser) browserSecret = RandomHex(kBrowserSecretLength / 2);
    auto session = sessions_->Create(browserSecret, request.remoteAddress);
    platform::log::Info(controller_->LogSource,
                        session->LogName() + " iniciada para " + request.remoteAddress);
    std::optional<std::string> failure;
    {
        const RequestScope scope(*session, request);
        session->SetStartAddress(request.remoteAddress);
        try {
            PageClass mainPage = mainPage_;
            if (controller_->OnNewSession) controller_->OnNewSession(*session, mainPage);
            Page& page = session->CreatePage(mainPage);
            session->Show(page);
        } catch (const std::exception& error) {
            platform::log::Error(controller_->LogSource,
                                 session->LogName() + " não pôde ser iniciada: " + error.what());
            failure = controller_->DescribeError ? controller_->DescribeError(error) : error.what();
        }
    }
    if (failure) {
        // The main page could not be made: this session cannot be used.
        sessions_->Remove(session, "sem ter começado");
        return Notice(request, 500, "Erro ao iniciar a sessão", *failure);
    }
    // A page of our own moves the browser on, so that the cookie counts as set
    // by this site even when the visitor came from a link on another site.
    const std::string address = request.urlBase + "/s/" + session->Id();
    Response response;
    if (!knownBrowser) response.headers.emplace_back("Set-Cookie", CookieHeader(browserSecret, request));
    response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                    "<meta http-equiv=\"refresh\" content=\"0;url=" + EscapeHtml(address) + "\">"
                    "<title>Certificação</title></head><body><p><a href=\"" + EscapeHtml(address) +
                    "\">Continuar</a></p></body></html>\n";
    return response;
}

Response Application::StartAfresh(const Request& request) const {
    // The visitor's untouched first page was dropped: the site's address gives a new one. The event
    // script follows the redirect of the answer's actions; a plain request is sent on.
    const std::string address = request.urlBase + "/";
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

std::shared_ptr<Session> Application::BoundSession(const Request& request, const std::string& id) {
    auto session = sessions_->Find(id);
    if (session && !SameSecret(request.Cookie(kBrowserCookie), session->BrowserSecret())) {
        platform::log::Warning(controller_->LogSource, session->LogName() + ": pedido de " +
                                                           request.remoteAddress +
                                                           " sem o cookie do navegador recusado");
        session = nullptr;
    }
    if (session && controller_->RestrictIPs && request.remoteAddress != session->RemoteAddress()) session = nullptr;
    return session;
}

Response Application::SessionRequest(const Request& request, const std::string& id) {
    auto session = BoundSession(request, id);
    if (!session && sessions_->WasDropped(id)) return StartAfresh(request);
    if (!session)
        return Notice(request, 404, "Sessão encerrada",
                      "A sessão não foi encontrada ou expirou. Abra o endereço do site novamente para iniciar "
                      "uma nova sessão.");

    Response response;
    bool terminate = false;
    {
        const RequestScope scope(*session, request);
        if (session->Ended())
            return Notice(request, 404, "Sessão encerrada", "A sessão não foi encontrada ou expirou.");
        session->Touch(sessions_->Now());
        if (request.method == "POST") {
            // Past its first page: no longer bounded as untouched.
            sessions_->MarkInUse(*session);
            response = session->HandlePost(FormValues::Parse(request.body));
        } else {
            response = session->RenderActivePage();
        }
        terminate = session->Terminating();
        if (terminate && !IsFetch(request)) {
            response = Response{};
            response.status = 303;
            response.location = session->RedirectAddress();
        }
    }
    if (terminate) sessions_->Remove(session, "a pedido do usuário");
    return response;
}

Response Application::FileRequest(const Request& request, const std::string& id, const std::string& token) {
    auto session = BoundSession(request, id);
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
    response.body.assign(resource->bytes.data(), resource->bytes.size());
    return response;
}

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
