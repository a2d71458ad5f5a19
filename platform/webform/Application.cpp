#include "webform/Application.h"

#include <cstring>

#include "webform/FormValues.h"
#include "webform/Html.h"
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

bool IsFetch(const Request& request) { return request.Header("X-Webform") == "fetch"; }

}  // namespace

void AddStandardHeaders(Response& response) {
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
        response = SessionRequest(request, path.substr(3));
    } else if (path.rfind("/r/", 0) == 0) {
        response = ResourceRequest(path.substr(3));
    } else {
        response = Notice(request, 404, "Página não encontrada", "O endereço pedido não existe neste site.");
    }
    AddStandardHeaders(response);
    return response;
}

std::string Application::CookieHeader(const Session& session, const Request& request, bool remove) const {
    std::string cookie = session.CookieName() + "=" + (remove ? std::string() : session.CookieSecret());
    cookie += "; Path=" + (request.urlBase.empty() ? std::string("/") : request.urlBase + "/");
    cookie += "; HttpOnly; SameSite=Strict";
    if (request.https) cookie += "; Secure";
    if (remove) cookie += "; Max-Age=0";
    return cookie;
}

Response Application::StartSession(const Request& request) {
    sessions_->StartSweeper(kSweepPeriod);
    auto session = sessions_->Create();
    {
        std::lock_guard lock(session->RequestMutex());
        const CurrentSessionScope scope(*session);
        session->SetRequestInfo(request.host, request.urlBase, request.https);
        session->SetStartAddress(request.remoteAddress);
        try {
            PageClass mainPage = mainPage_;
            if (controller_->OnNewSession) controller_->OnNewSession(*session, mainPage);
            Page& page = session->CreatePage(mainPage);
            session->Show(page);
        } catch (const std::exception& error) {
            // The main page could not be made: this session cannot be used.
            session->FinishRequest();
            session->End();
            sessions_->Remove(session);
            return Notice(request, 500, "Erro ao iniciar a sessão", error.what());
        }
        session->FinishRequest();
    }
    // A page of our own moves the browser on, so that the cookie counts as set
    // by this site even when the visitor came from a link on another site.
    const std::string address = request.urlBase + "/s/" + session->Id();
    Response response;
    response.headers.emplace_back("Set-Cookie", CookieHeader(*session, request, false));
    response.body = "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                    "<meta http-equiv=\"refresh\" content=\"0;url=" + EscapeHtml(address) + "\">"
                    "<title>Certificação</title></head><body><p><a href=\"" + EscapeHtml(address) +
                    "\">Continuar</a></p></body></html>\n";
    return response;
}

Response Application::SessionRequest(const Request& request, const std::string& id) {
    auto session = sessions_->Find(id);
    if (session && !SameSecret(request.Cookie(session->CookieName()), session->CookieSecret())) session = nullptr;
    if (session && controller_->RestrictIPs && request.remoteAddress != session->RemoteAddress()) session = nullptr;
    if (!session)
        return Notice(request, 404, "Sessão encerrada",
                      "A sessão não foi encontrada ou expirou. Abra o endereço do site novamente para iniciar "
                      "uma nova sessão.");

    Response response;
    bool terminate = false;
    {
        std::lock_guard lock(session->RequestMutex());
        if (session->Ended())
            return Notice(request, 404, "Sessão encerrada", "A sessão não foi encontrada ou expirou.");
        session->Touch(sessions_->Now());
        const CurrentSessionScope scope(*session);
        session->SetRequestInfo(request.host, request.urlBase, request.https);
        if (request.method == "POST")
            response = session->HandlePost(FormValues::Parse(request.body));
        else
            response = session->RenderActivePage();
        session->FinishRequest();
        terminate = session->Terminating();
        if (terminate) {
            const std::string address = session->RedirectAddress();
            response = IsFetch(request) ? session->RenderActivePage() : Response{};
            if (!IsFetch(request)) {
                response.status = 303;
                response.location = address;
            }
            response.headers.emplace_back("Set-Cookie", CookieHeader(*session, request, true));
        }
    }
    if (terminate) sessions_->Remove(session);
    return response;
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
