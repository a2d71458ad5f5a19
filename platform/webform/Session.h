#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webform/FormValues.h"
#include "webform/Page.h"
#include "webform/Response.h"

namespace webform {

class ServerController;

/// One browser's session: its pages, its data and what the next response
/// must tell the browser. The framework runs its requests one at a time.
class Session {
public:
    Session(std::string id, std::string cookieSecret, const ServerController& controller);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// The session of the request the calling thread is handling. Throws
    /// std::logic_error outside a request.
    static Session& Current();
    static Session* CurrentOrNull();

    const std::string& Id() const { return id_; }
    const std::string& CookieSecret() const { return cookieSecret_; }
    const std::string& CookieName() const { return cookieName_; }

    // --- pages -------------------------------------------------------------
    /// The session's pages in the order they were created.
    std::vector<Page*> Pages() const;
    /// The page on top of the stack (the one the browser shows), or null.
    Page* ActivePage() const;
    /// Creates a page owned by the session; its creation handler runs.
    Page& CreatePage(const PageClass& pageClass);
    template <class T>
    T& CreatePage() {
        return static_cast<T&>(CreatePage(PageClassOf<T>()));
    }
    /// Puts the page on top of the stack (it stays if it already is the top).
    void Show(Page& page);
    /// Takes the page off the stack and discards it once the request ends.
    void Release(Page& page);

    // --- messages to the browser ------------------------------------------
    /// An alert box with the text.
    void ShowMessage(const std::string& text);
    /// The alert texts waiting for the next response.
    const std::vector<std::string>& PendingAlerts() const { return actions_.alerts; }
    /// HTML text in a separate small window with a button that closes it.
    void ShowMessageWindow(const std::string& html);
    /// JavaScript run when the next page is loaded.
    void AddToInitProc(const std::string& script);
    /// Ends the session after this request and sends the browser to url.
    void TerminateAndRedirect(const std::string& url);
    bool Terminating() const { return terminating_; }
    const std::string& RedirectAddress() const { return redirectAddress_; }

    // --- the request being handled ----------------------------------------
    const std::string& Host() const { return host_; }
    const std::string& UrlBase() const { return urlBase_; }
    bool IsHttps() const { return https_; }
    const std::string& RemoteAddress() const { return startAddress_; }
    void SetRequestInfo(const std::string& host, const std::string& urlBase, bool https);
    void SetStartAddress(const std::string& address) { startAddress_ = address; }

    // --- the application's data -------------------------------------------
    /// The application's record for this session; released with it, after its pages.
    template <class T>
    T* Data() const {
        return static_cast<T*>(data_.get());
    }
    void SetData(std::shared_ptr<void> data) { data_ = std::move(data); }

    // --- used by the framework --------------------------------------------
    std::mutex& RequestMutex() { return requestMutex_; }
    std::chrono::steady_clock::time_point LastAccess() const { return lastAccess_; }
    void Touch(std::chrono::steady_clock::time_point now) { lastAccess_ = now; }
    bool Ended() const { return ended_; }
    /// Releases pages and data; later requests get the expired notice.
    void End();
    /// Renders the active page as a whole document.
    Response RenderActivePage();
    /// Handles a posted event: the page's values, the handler, the render.
    Response HandlePost(const FormValues& values);
    /// Discards pages released during the request.
    void FinishRequest();
    std::uint64_t CurrentSequence() const { return sequenceBase_ + sequence_; }

private:
    struct ClientActions {
        std::vector<std::string> alerts;
        std::optional<std::string> messageWindow;
        std::vector<std::string> scripts;
    };

    std::string ActionsJson(const std::string& focusId);
    Response Document(const std::string& title, const std::string& background, const std::string& bodyHtml,
                      const std::string& focusId);

    const std::string id_;
    const std::string cookieSecret_;
    const std::string cookieName_;
    const ServerController& controller_;

    // Declared before the pages so that it outlives them: pages observe the data.
    std::shared_ptr<void> data_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<Page*> stack_;
    std::vector<std::unique_ptr<Page>> released_;

    ClientActions actions_;
    bool terminating_ = false;
    std::string redirectAddress_;

    std::string host_;
    std::string urlBase_;
    bool https_ = false;
    std::string startAddress_;

    std::mutex requestMutex_;
    std::chrono::steady_clock::time_point lastAccess_;
    bool ended_ = false;

    std::uint64_t sequenceBase_;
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

}  // namespace webform
