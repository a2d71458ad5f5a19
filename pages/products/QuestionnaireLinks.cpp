#include "pages/products/QuestionnaireLinks.h"

#include <algorithm>
#include <cctype>

#include "core/SiteConfiguration.h"
#include "data/TDM.h"
#include "data/TUserSession.h"
#include "services/GeraAcesso.h"
#include "services/Iif.h"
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

std::string Base() {
    const webform::Session& session = webform::Session::Current();
    const bool besideThisSite = !session.UrlBase().empty() && PlainHost(session.Host());
    // The token travels in the link: a site reached over https links over https.
    const std::string scheme = session.IsHttps() ? "https://" : "http://";
    return Iif<std::string>(besideThisSite, scheme + session.Host() + kServicePath,
                            WithFinalSlash(site_settings::QuestionnaireBase()));
}

void AbreQuestionario(std::int32_t produto, std::int32_t usuario) {
    TDM& dm = CurrentDM();
    // The product's questionnaire rows, made on first use.
    dm.Query1.Close();
    dm.Query1.SQL().Clear();
    dm.Query1.SQL().Add("Select Produto from CERT_QUEST_PRODUTOS");
    dm.Query1.SQL().Add("where Produto=:PRODUTO");
    dm.Query1.ParamByName("PRODUTO").SetAsInteger(produto);
    dm.Query1.Open();
    const bool hasRows = !dm.Query1.IsEmpty();
    dm.Query1.Close();
    if (!hasRows) {
        dm.SDGera_Questionario.ParamByName("PROD1").SetAsInteger(produto);
        dm.SDGera_Questionario.ExecProc();
    }
    const std::string base = Base();
    const std::string token = GeraAcesso("10", usuario);
    webform::Session& session = webform::Session::Current();
    if (token == "false") {
        session.ShowMessage("false");
        return;
    }
    session.OpenWindow(base + "questionario?" + "produto=" + std::to_string(produto) + "&ID=" + token,
                       "questionario", kQuestionnaireFeatures);
}

void AbreDeclaracao(std::int32_t produto) {
    webform::Session::Current().OpenWindow(Base() + "declaracao?" + "produto=" + std::to_string(produto),
                                           "declaracao", kDeclarationFeatures);
}

}  // namespace questionnaire_links
