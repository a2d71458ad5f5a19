#include "pages/products/QuestionnaireLinks.h"

#include <algorithm>
#include <cctype>

#include "core/SiteConfiguration.h"
#include "data/AccessTokens.h"
#include "data/Questionnaire.h"
#include "data/TDM.h"
#include "services/GeraAcesso.h"
#include "services/Iif.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace questionnaire_links {

namespace {

const char* const kServicePath = "/velario/scripts/info_velario.dll/";
const char* const kQuestionnaireFeatures =
    "width=800,height=550,left=0,top=0,scrollbars=yes,menubar=no,toolbar=no,location=no";
const char* const kDeclarationFeatures =
    "width=900,height=550,left=0,top=0,scrollbars=yes,menubar=yes,toolbar=yes,location=no";

// A host header that is a host name or address with an optional port, nothing that could lead the
// link elsewhere.
bool PlainHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
               c == ']';
    });
}

std::string WithFinalSlash(std::string base) {
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

}  // namespace

std::optional<std::string> BaseBesideThisSite() {
    const webform::Session& session = webform::Session::Current();
    if (session.UrlBase().empty() || !PlainHost(session.Host())) return std::nullopt;
    // The token travels in the link: a site reached over https links over https.
    const std::string scheme = session.IsHttps() ? "https://" : "http://";
    return scheme + session.Host() + kServicePath;
}

std::string Base() {
    const std::optional<std::string> beside = BaseBesideThisSite();
    return Iif<std::string>(beside.has_value(), beside.value_or(""),
                            WithFinalSlash(site_settings::QuestionnaireBase()));
}

void AbreQuestionario(std::int32_t produto, std::int32_t usuario) {
    database::Connection& connection = CurrentDM().BD;
    // The product's questionnaire rows, made on first use.
    if (!HasQuestionnaire(connection, produto)) CreateQuestionnaire(connection, produto);
    const std::string base = Base();
    const std::optional<std::string> token = NovoAcesso("10", usuario);
    webform::Session& session = webform::Session::Current();
    if (!token) {
        // What the callers of GeraAcesso show when it fails.
        session.ShowMessage("false");
        return;
    }
    session.OpenWindow(base + "questionario?" + "produto=" + std::to_string(produto) + "&ID=" + *token,
                       "questionario", kQuestionnaireFeatures);
}

void AbreDeclaracao(std::int32_t produto, std::int32_t usuario) {
    const std::string base = Base();
    // One token per user: a new one would close the questionnaire the user may have open.
    std::optional<std::string> token =
        LiveAccessToken(CurrentDM().BD, usuario, site_settings::AccessTokenValidity());
    if (!token) token = NovoAcesso("10", usuario);
    webform::Session& session = webform::Session::Current();
    if (!token) {
        session.ShowMessage("false");
        return;
    }
    session.OpenWindow(base + "declaracao?" + "produto=" + std::to_string(produto) + "&ID=" + *token,
                       "declaracao", kDeclarationFeatures);
}

}  // namespace questionnaire_links
