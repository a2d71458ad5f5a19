// A small extension library with one page that exercises the framework in a
// real browser: confirmations, handler errors, queued windows, messages.
#include <memory>
#include <mutex>

#include "extension/extension_interface.h"
#include "webform/Application.h"
#include "webform/ExtensionEntry.h"
#include "webform/Html.h"
#include "webform/Resources.h"
#include "webform/Session.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/Url.h"

namespace {

using namespace webform;

/// Fails its render once when told to.
class Fragile : public Control {
public:
    // Keeps a reference to the caller's flag, not a copy, so the flag must live as long as the
    // control; a button's handler can then raise it after construction.
    Fragile(Container& owner, std::string name, bool& breakNext)
        : Control(owner, std::move(name)), breakNext_(breakNext) {}
    void Render(RenderContext&, Element& into) override {
        if (breakNext_) {
            // Lowered before the throw, so the next render succeeds and the page can be shown
            // again.
            breakNext_ = false;
            throw std::runtime_error("Erro de teste: a página não pôde ser montada");
        }
        into.Add("span").Attribute("id", HtmlId());
    }

private:
    bool& breakNext_;
};

class TDemoPage : public Page {
public:
    static const PageClass& Class() {
        // Made at the first call and shared from then on; the page's constructor and
        // GetExtensionVersion both use this one object.
        static const PageClass pageClass = DeclarePage<TDemoPage>("TDemoPage", "Demonstração");
        return pageClass;
    }

    // Builds the controls and their handlers. The handlers capture pointers to sibling controls
    // and to the page, so they are valid only while the page and those controls live. A current
    // session must exist already, since the link's address is taken from it here.
    TDemoPage() : Page(Class()) {
        auto* counter = Add<Label>("Contador", "Confirmado: 0");
        auto* confirm = Add<Button>("Confirmar", "Confirmar");
        confirm->SetConfirmation("Confirma a operação ?");
        // Without submit validation the click goes through even while the required "Nome" is
        // empty. Of the buttons here, only "Gravar" leaves validation on.
        confirm->SetDoSubmitValidation(false);
        confirm->OnClick = [this, counter](Component*) {
            // The count is a member of the page, so it goes on from click to click for as long as
            // this page object lives.
            counter->SetCaption("Confirmado: " + std::to_string(++confirmed_));
        };
        auto* fail = Add<Button>("Falhar", "Falhar");
        fail->SetDoSubmitValidation(false);
        fail->OnClick = [](Component*) { throw std::runtime_error("Erro de teste: ação recusada"); };
        auto* window = Add<Button>("AbrirJanela", "Abrir janela");
        window->SetDoSubmitValidation(false);
        window->OnClick = [](Component*) {
            Session& session = Session::Current();
            // The address goes through JsString, which quotes and escapes it as a script string,
            // so it is joined in without quotes of its own.
            session.AddToInitProc(
                "window.open(" + JsString(session.UrlBase() + "/r/webform.css") +
                ", \"questionario\", \"width=400,height=300,resizable=yes,scrollbars=yes\");");
        };
        auto* message = Add<Button>("Mensagem", "Mensagem");
        message->SetDoSubmitValidation(false);
        message->OnClick = [](Component*) { Session::Current().ShowMessageWindow("<b>Help da Página</b>"); };
        auto* named = Add<Button>("JanelaNomeada", "Janela nomeada");
        named->SetDoSubmitValidation(false);
        named->OnClick = [](Component*) {
            Session& session = Session::Current();
            // Uses the same window name as "AbrirJanela", so a browser that still has that window
            // open loads the address there instead of opening another.
            session.OpenWindow(session.UrlBase() + "/r/webform.css", "questionario",
                               "width=400,height=300,scrollbars=yes");
        };
        auto* link = Add<Url>("Manual", "Manual");
        link->SetTargetName("manual");
        link->Window() = {true, true, true, 0, 0};
        link->SetAddress(Session::Current().UrlBase() + "/r/webform.js");
        auto* file = Add<Button>("Baixar", "Baixar");
        file->SetDoSubmitValidation(false);
        file->OnClick = [](Component*) {
            Session::Current().SendFile("lista de produtos.csv", "text/csv; charset=utf-8",
                                        "NOME;STATUS\nAlfa;1\n");
        };
        auto* breaking = Add<Button>("Quebrar", "Quebrar");
        breaking->SetDoSubmitValidation(false);
        // Nothing fails in the handler itself: the flag takes effect when Fragile is next
        // rendered.
        breaking->OnClick = [this](Component*) { breakRender_ = true; };
        auto* readOnly = Add<Edit>("Leitura");
        // Required, read-only and left empty, so "Gravar" meets a required field that the user has
        // no way to fill.
        readOnly->SetRequired(true);
        readOnly->SetReadOnly(true);
        readOnly->SetFriendlyName("Somente leitura");
        auto* name = Add<Edit>("Nome");
        name->SetRequired(true);
        name->SetFriendlyName("Nome completo");
        auto* save = Add<Button>("Gravar", "Gravar");
        auto* saved = Add<Label>("Gravado", "");
        save->OnClick = [name, saved](Component*) { saved->SetCaption("Gravado: " + name->Text()); };
        auto* signIn = Add<Button>("Entrar", "Entrar");
        signIn->SetDoSubmitValidation(false);
        auto* signedIn = Add<Label>("Situacao", "Sem login");
        signIn->OnClick = [signedIn](Component*) {
            Session::Current().MarkSignedIn();
            Session::Current().ShowMessage("Bem-vindo");
            signedIn->SetCaption("Com login");
        };
        // The flag is a member with an initialiser, so it is already false when its reference is
        // passed on here.
        Add<Fragile>("Fragil", breakRender_);
    }

private:
    int confirmed_ = 0;
    bool breakRender_ = false;
};

// Guards the pointer below, which the host's calls may read and replace from different threads.
std::mutex applicationMutex;
std::shared_ptr<Application> application;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetExtensionVersion(ExtensionVersion* version) {
    version->interface_version = EXTENSION_INTERFACE_VERSION;
    version->description[0] = '\0';
    std::lock_guard lock(applicationMutex);
    static std::once_flag registered;
    // The host may ask for the version again after a termination. The resources are registered
    // just once in the process, while the application is made anew each time.
    std::call_once(registered, [] { RegisterFrameworkResources(); });
    application = std::make_shared<Application>(TDemoPage::Class(), std::make_unique<ServerController>());
    return 1;
}

__attribute__((visibility("default"))) int HttpExtensionProc(ExtensionRequest* request) {
    std::shared_ptr<Application> running;
    {
        std::lock_guard lock(applicationMutex);
        // Only the pointer is copied under the lock. The request then runs without it, so requests
        // do not wait for one another, and the copy keeps the application alive if
        // TerminateExtension drops its own meanwhile.
        running = application;
    }
    return running ? HandleExtensionRequest(*running, request) : EXTENSION_STATUS_ERROR;
}

__attribute__((visibility("default"))) int TerminateExtension(unsigned) {
    std::lock_guard lock(applicationMutex);
    // Terminated before the pointer is dropped, because requests still running may hold copies
    // that keep the object alive beyond the reset.
    if (application) application->Terminate();
    application.reset();
    return 1;
}
}
