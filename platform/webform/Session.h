#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "webform/FormValues.h"
#include "webform/Page.h"
#include "webform/Random.h"
#include "webform/Response.h"
#include "webform/SessionData.h"

namespace webform {

class ServerController;
class SessionManager;
struct BrowserBinding;

/// One browser's session: its pages, its data and what the next response must tell the browser. The
/// framework runs its requests one at a time.
class Session {
public:
    /// browserSecret is the secret of the browser that started the session: its requests must carry it.
    /// manager, when given, keeps the session and gives it its new identifier at sign-in.
    Session(std::string id, std::string browserSecret, const ServerController& controller,
            SessionManager* manager = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// The session of the request the calling thread is handling. Throws std::logic_error outside a
    /// request.
    static Session& Current();
    static Session* CurrentOrNull();

    /// The identifier in the session's address; it changes at sign-in.
    std::string Id() const;
    std::string BrowserSecret() const;
    /// How the operator's log names the session: "sessão " and the id cut short, never the whole id.
    std::string LogName() const;

    // --- signing in -----------------------------------------------------------
    /// The visitor has signed in (a log-in, or a registration's automatic one): the session gets a new
    /// identifier and the browser a new secret, so that an address or a cookie known before the sign-in
    /// reaches nothing; its pages, data and pending messages stay, and the browser is moved to the new
    /// address with this request's answer. From then on the session is no longer bounded as one without
    /// a log-in and keeps its data between requests.
    void MarkSignedIn();
    bool SignedIn() const { return signedIn_; }
    /// Whether the browser of the request being handled has signed in before (its cookie says so).
    bool BrowserSignedInBefore() const { return browserSignedInBefore_; }
    /// Whether the last post left on the page it was made from values the visitor typed (a form not yet
    /// sent successfully): such a session is the last to go among the bounded ones.
    bool InTheMiddleOfAForm() const { return inTheMiddleOfAForm_; }

    // --- pages -------------------------------------------------------------
    /// The session's pages in the order they were created.
    std::vector<Page*> Pages() const;
    /// The page on top of the stack (the one the browser shows), or null.
    Page* ActivePage() const;
    /// Creates a page owned by the session; its creation handler runs. Throws AccessDenied, before the
    /// page is made, when the user lacks the class's permission.
    Page& CreatePage(const PageClass& pageClass);
    template <class T>
    T& CreatePage() {
        return static_cast<T&>(CreatePage(T::Class()));
    }
    /// Puts the page on top of the stack (it stays if it already is the top). Throws AccessDenied when
    /// the user lacks the page's permission.
    void Show(Page& page);
    /// Takes the page off the stack and discards it once the request ends.
    void Release(Page& page);
    /// Keeps a component taken out of its page until the request ends (its handler may be running).
    void Discard(std::unique_ptr<Component> component);

    // --- what the browser is told with the next response --------------------
    /// An alert box with the text.
    void ShowMessage(const std::string& text);
    /// The alert texts waiting for the next response.
    const std::vector<std::string>& PendingAlerts() const { return actions_.alerts; }
    /// HTML text in a separate small window with a button that closes it.
    void ShowMessageWindow(const std::string& html);
    /// JavaScript run when the next page is loaded.
    void AddToInitProc(const std::string& script);
    /// Opens address in the browser window of that name (reused when it is open) with window.open's
    /// features; the opened window cannot reach this page. The session goes on.
    void OpenWindow(const std::string& address, const std::string& windowName, const std::string& features);
    /// Sends this browser window to address after the response; the session goes on (the browser's
    /// back button, or the session's address, returns to it).
    void NavigateTo(const std::string& address);
    /// Offers a file to the browser after the response. It is served under the session's address to this
    /// session's browser only, until another file replaces it or the session ends.
    void SendFile(std::string fileName, std::string contentType, std::string bytes);
    /// Ends the session after this request and sends the browser to url.
    void TerminateAndRedirect(const std::string& url);
    bool Terminating() const { return terminating_; }
    const std::string& RedirectAddress() const { return redirectAddress_; }

    /// The one place where an error that a handler or a render let through meets the user: it is
    /// written to the log with the session and the page, and the controller's description of it is
    /// shown in an alert. A SilentAbort is neither logged nor shown. Handlers that guard their own steps
    /// report what they catch here too.
    void ReportError(const std::exception& error);

    // --- the request being handled ----------------------------------------
    const std::string& Host() const { return host_; }
    const std::string& UrlBase() const { return urlBase_; }
    /// The nonce the session's documents allow scripts by (Content-Security-Policy): one for the whole
    /// session, since the page script swaps later pages into the first document and keeps its policy.
    const std::string& ScriptNonce() const { return scriptNonce_; }
    bool IsHttps() const { return https_; }
    const std::string& RemoteAddress() const { return startAddress_; }
    void SetRequestInfo(const std::string& host, const std::string& urlBase, bool https);
    void SetBrowserSignedInBefore(bool signedIn) { browserSignedInBefore_ = signedIn; }
    void SetStartAddress(const std::string& address) { startAddress_ = address; }

    // --- the application's data -------------------------------------------
    /// The application's record for this session. Throws std::logic_error when there is none or it is
    /// not a T.
    template <class T>
    T& Data() const {
        auto* data = dynamic_cast<T*>(data_.get());
        if (data == nullptr) throw std::logic_error("A sessão não guarda um registro deste tipo.");
        return *data;
    }
    void SetData(std::unique_ptr<SessionData> data) { data_ = std::move(data); }

    // --- used by the framework --------------------------------------------
    std::mutex& RequestMutex() { return requestMutex_; }
    std::chrono::steady_clock::time_point LastAccess() const { return lastAccess_; }
    void Touch(std::chrono::steady_clock::time_point now) {
        lastAccess_ = now;
        resting_.store(false, std::memory_order_relaxed);
    }
    bool Ended() const { return ended_; }
    /// Releases pages and data; later requests get the expired notice.
    void End();
    /// Lets the data rest (SessionData::Rest), once per quiet time; the caller holds the request lock.
    void Rest();
    /// May be read without the request lock (the metrics' count of sessions by kind).
    bool Resting() const { return resting_.load(std::memory_order_relaxed); }
    /// Renders the active page as a whole document; a render that fails gives the error document.
    Response RenderActivePage();
    /// Handles a posted event: the page's values, the handler, the render. A post that is not the page
    /// script's (a plain form post) and signed in is answered with a redirect to the new address, whose
    /// page then shows what this one would have.
    Response HandlePost(const FormValues& values, bool scripted = true);
    /// Whether the session signed in during the request being handled (its browser gets a new cookie).
    bool SignedInThisRequest() const { return signedInThisRequest_; }
    /// Whether the browser of binding is this session's: by its secret, or by the secret its last
    /// sign-in replaced (another session of the browser signed in), which binds the session to the new
    /// secret from then on.
    bool TakesBrowser(const BrowserBinding& binding);
    /// The new identifier and secret of a sign-in; the manager gives them under its lock.
    void Renew(std::string id, std::string browserSecret);
    /// The file offered by SendFile when token names it.
    std::optional<Response> Download(const std::string& token) const;
    /// Discards pages and components released during the request, then runs the data's RequestEnded (an
    /// error there is logged).
    void FinishRequest();
    /// Runs the data's RequestStarting; an error there is reported. When it releases the page shown or ends
    /// the session, the request's event runs nowhere.
    void StartRequest();
    std::uint64_t CurrentSequence() const { return sequenceBase_ + sequence_; }

private:
    struct ClientActions {
        std::vector<std::string> alerts;
        std::optional<std::string> messageWindow;
        std::vector<std::string> scripts;
        /// Address, name and features of each window to open.
        std::vector<std::string> windows;
        std::optional<std::string> navigation;
        std::optional<std::string> download;
        /// The session's new address after a sign-in: the page script puts it in the address bar.
        std::optional<std::string> address;
    };
    struct OfferedFile {
        std::string token;
        std::string fileName;
        std::string contentType;
        std::string bytes;
    };

    void CheckPermission(int permission, const std::string& pageName) const;
    std::string ActionsJson(const std::string& focusId);
    /// The whole page, with the body rendered straight into it (none leaves it empty).
    Response Document(const std::string& title, const std::string& background, const Element* body,
                      const std::string& focusId);
    /// The active page's body, or nothing when the render failed (already reported).
    std::optional<Response> TryRenderActivePage();
    Response RenderFailure();

    // Changed at sign-in, while other threads read them (the manager, a request of the same browser
    // that follows a new secret): behind their own lock. Only the session's own request changes id_,
    // so its code reads it directly.
    mutable std::mutex identityMutex_;
    std::string id_;
    std::string browserSecret_;
    const ServerController& controller_;
    SessionManager* const manager_;
    bool signedIn_ = false;
    bool signedInThisRequest_ = false;
    bool eventStoppedAtStart_ = false;
    bool browserSignedInBefore_ = false;
    bool inTheMiddleOfAForm_ = false;

    // Declared before the pages so that it outlives them: pages observe the data.
    std::unique_ptr<SessionData> data_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<Page*> stack_;
    std::vector<std::unique_ptr<Page>> released_;
    std::vector<std::unique_ptr<Component>> discarded_;

    ClientActions actions_;
    bool terminating_ = false;
    std::string redirectAddress_;
    std::optional<OfferedFile> file_;

    std::string host_;
    std::string urlBase_;
    bool https_ = false;
    std::string startAddress_;

    std::mutex requestMutex_;
    std::chrono::steady_clock::time_point lastAccess_;
    bool ended_ = false;
    std::atomic<bool> resting_{false};

    std::uint64_t sequenceBase_;
    const std::string scriptNonce_ = RandomHex(16);
    std::uint64_t sequence_ = 0;
    std::optional<std::pair<std::uint64_t, Response>> lastPost_;
};

/// Makes a session the calling thread's current one for a scope.
class CurrentSessionScope {
public:
    explicit CurrentSessionScope(Session& session);
    ~CurrentSessionScope();
    CurrentSessionScope(const CurrentSessionScope&) = delete;
    CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

private:
    Session* previous_;
};

/// One request of a session: holds the session's lock, makes it current, takes the request's host and
/// base and tells the session's data that a request starts; at the end, on every path, discards what
/// the request released and lets the session go.
class RequestScope {
public:
    RequestScope(Session& session, const Request& request);
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

private:
    Session& session_;
    std::lock_guard<std::mutex> lock_;
    CurrentSessionScope current_;
};

}  // namespace webform
