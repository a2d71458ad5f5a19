/*
 * Answers the public pages of the questionnaire service: the questionnaire itself, a product's
 * declaration, the list of declared products and the verification of a declaration. Handle reads
 * the form values, picks the page by its path and turns exceptions into a general error page. The
 * questionnaire's pages pass through CheckAccess, and refused tokens are counted by remote address
 * in refusals_, which Handle asks before it touches the database. Pages borrow a connection from
 * pool_ for one request, except the CSV list, which borrows one for each part it reads while its
 * body is being written.
 */
#include "questionnaire/QuestionnaireService.h"

#include <algorithm>

#include "common/Text.h"
#include "core/SiteConfiguration.h"
#include "core/SiteErrors.h"
#include "core/SiteLog.h"
#include "data/AccessTokens.h"
#include "data/Declarations.h"
#include "data/Products.h"
#include "data/Questionnaire.h"
#include "questionnaire/QrCode.h"
#include "questionnaire/ServicePage.h"
#include "services/DeclarationCheck.h"
#include "services/DeclarationRecord.h"
#include "webform/Application.h"
#include "webform/Html.h"
#include "webform/Resources.h"

// Declared here because the constructor calls it; it must run before the stylesheet is first asked
// for.
void RegisterServiceAssets();

namespace {

// Also the unit of the page arithmetic in PublicList: page 3 shows rows 41 to 60.
constexpr int kListPageRows = 20;
// Pages linked on either side of the one shown, besides the first and the last.
constexpr int kPagesAround = 2;
// Lines of the CSV read at a time: what the service holds of it at any moment.
constexpr std::int64_t kCsvRowsAtATime = 1000;

// A refusal is a full page with the service's own layout, so a visitor sees a readable text, while
// the status tells programs what happened.
webform::Response Refusal(const webform::Request& request, int status, const std::string& title,
                          const std::string& text) {
    ServicePage page(title, request.urlBase);
    page.Main().Add("p").Class("recusa").Text(text);
    return page.ToResponse(status);
}

// The service's own address of a page, for links and redirects.
std::string Address(const webform::Request& request, const std::string& page) { return request.urlBase + "/" + page; }

// The product is a number already parsed and goes in as it is; the token is the client's text and
// is encoded, so it cannot add parameters of its own.
std::string QuestionnaireAddress(const webform::Request& request, std::int32_t product, const std::string& token) {
    return Address(request, "questionario?produto=" + std::to_string(product) +
                                "&ID=" + webform::EncodeUrlComponent(token));
}

// Returns the row so that a caller can mark it further, as Declaration does with the class of the
// authentication code.
webform::Element& DataRow(webform::Element& table, const std::string& label, const std::string& value) {
    webform::Element& row = table.Add("tr");
    row.Add("th").Attribute("scope", "row").Text(label);
    row.Add("td").Text(value);
    return row;
}

using declaration_record::NomeDoNivel;
using declaration_record::Situacao;
using platform::text::CsvField;

// The same for a product that does not exist, one not declared, and one whose declaration is not
// published yet to anyone without its company's token: nothing to tell them apart.
const char* const kNotAvailable =
    "Declaração de Conformidade não disponível. A empresa que declarou o produto a emite pelo site da "
    "Certificação TAVO-KEM (\"Emitir Declaração\"); depois de autorizada pela secretaria, ela é pública.";

// Where a declaration stands, in the verification's words.
std::string StateText(const declaration_record::Estado& estado) {
    // There is no default on purpose of the compiler's check: a new state added to the enumeration
    // can then be warned about here. The excluded product leaves the switch and shares the final
    // return.
    switch (estado.situacao) {
        case Situacao::Autorizada:
            return "Declaração de Conformidade válida. Publicação autorizada pela secretaria da Certificação "
                   "TAVO-KEM.";
        case Situacao::AguardandoAnalise:
            return "Declaração de Conformidade emitida, aguardando a análise da secretaria da Certificação "
                   "TAVO-KEM: ainda não publicada.";
        case Situacao::PublicacaoRetirada:
            return "Declaração de Conformidade emitida, com a publicação retirada pela secretaria da "
                   "Certificação TAVO-KEM.";
        case Situacao::Substituida:
            // The number of the replacing declaration is read in this state only, so the record of
            // the state must carry it here.
            return "Declaração de Conformidade substituída pela declaração nº " +
                   std::to_string(estado.substitutaNumero) + ", de uma nova conclusão do mesmo produto.";
        case Situacao::Suspensa:
            return "Declaração de Conformidade suspensa: uma nova conclusão do questionário do produto "
                   "encontrou requisitos pendentes.";
        case Situacao::ProdutoExcluido:
            break;
    }
    return "Declaração de Conformidade cancelada: o produto não está mais cadastrado na Certificação "
           "TAVO-KEM.";
}

// Gives the CSS class that goes with StateText. Both switches must be extended together when a
// state is added, or the new state will be shown as cancelled.
const char* StateClass(Situacao situacao) {
    switch (situacao) {
        case Situacao::Autorizada:
            return "valida";
        case Situacao::AguardandoAnalise:
            return "aguardando";
        case Situacao::PublicacaoRetirada:
            return "retirada";
        case Situacao::Substituida:
            return "substituida";
        case Situacao::Suspensa:
            return "suspensa";
        case Situacao::ProdutoExcluido:
            break;
    }
    return "cancelada";
}

// The service's page that verifies one declaration.
std::string VerificationPath(std::int32_t numero, const std::string& autenticacao) {
    // Relative to the service, so that it can serve both the links of the list, through Address,
    // and the absolute address printed on a declaration. Number 12 with code AB gives
    // "verificar?numero=12&codigo=AB".
    return "verificar?numero=" + std::to_string(numero) +
           "&codigo=" + webform::EncodeUrlComponent(autenticacao);
}

webform::Response TooManyRefusals(const webform::Request& request, std::chrono::seconds wait) {
    webform::Response response = Refusal(
        request, 429, "Questionário",
        "Muitos acessos recusados vindos deste endereço. Tente novamente em " + std::to_string(wait.count()) +
            " segundo(s), abrindo o questionário pelo site da certificação.");
    // The same wait as in the text, in whole seconds, in the header that programs read.
    response.headers.emplace_back("Retry-After", std::to_string(wait.count()));
    return response;
}

}  // namespace

// Gives the page numbers in rising order and without repeats, since each number is tested once.
// With page 10 of 20 shown and two around, the result is 1, 8, 9, 10, 11, 12, 20; with a single
// page it is just 1.
std::vector<int> PagesLinked(int shown, int pages, int around) {
    std::vector<int> numbers;
    for (int number = 1; number <= pages; ++number)
        if (number == 1 || number == pages || (number >= shown - around && number <= shown + around))
            numbers.push_back(number);
    return numbers;
}

// Accepts digits only: no sign, space or decimal point, and nothing for an empty text. Zero and
// leading zeros pass, so "007" gives 7.
std::optional<std::int32_t> StrictNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return std::nullopt;
    // Nine digits reach at most 999999999, below the 2147483647 that 32 bits hold, so neither the
    // conversion nor the cast can overflow.
    return static_cast<std::int32_t>(std::stol(text));
}

// What a checked token opens: CheckAccess fills it only after the lookup succeeded, so whoever
// holds one may use its product and token without testing them again.
struct QuestionnaireService::Access {
    std::int32_t product = 0;
    std::string token;
    std::string company;
    std::string productName;
    std::string level;
};

QuestionnaireService::QuestionnaireService() { RegisterServiceAssets(); }

// Order matters here. The stylesheet is answered first, so it loads even for an address that must
// wait. The wait is then tested before any page that takes a token; a declaration asked for
// without "ID" is public and is not held back.
webform::Response QuestionnaireService::Handle(const webform::Request& request) {
    try {
        // The configuration beside this library, read again for each request: its company number too.
        SiteConfiguration::Load();
        // Drops the leading slash: "/questionario" becomes "questionario", while an empty path and
        // "/" both become the empty name of the index.
        const std::string page =
            request.path.empty() || request.path == "/" ? std::string() : request.path.substr(1);
        const bool post = request.method == "POST";
        // A post is read from its body alone, so parameters in its address are ignored. The
        // questionnaire's forms therefore carry the product and the token as hidden fields.
        const webform::FormValues values = webform::FormValues::Parse(post ? request.body : request.query);
        if (page == "estilo.css") {
            // Relies on the constructor having registered the service's assets; the result is used
            // as found.
            const auto* resource = webform::Resources::Instance().Find("estilo.css");
            webform::Response response;
            response.contentType = "text/css; charset=utf-8";
            response.body = std::string(resource->bytes);
            webform::AddStandardHeaders(response);
            return response;
        }
        // An address whose tokens were refused too often waits, answered at once: no thread waits with it.
        if (page == "questionario" || (page == "declaracao" && values.Has("ID")))
            if (const auto wait = refusals_.WaitFor(request.remoteAddress); wait.count() > 0)
                return TooManyRefusals(request, wait);
        // Only this page tells a post from a get. The others treat both alike, apart from where
        // the values are read.
        if (page == "questionario") return post ? Answer(request, values) : Questionnaire(request, values);
        if (page == "declaracao") return Declaration(request, values);
        if (page == "listafase1") return PublicList(request, values);
        if (page == "verificar") return Verification(request, values);
        if (page.empty()) return Index(request);
        return Refusal(request, 404, "Página não encontrada", "Esta página não existe no serviço.");
    } catch (const std::exception& error) {
        // The details go to the log and the client gets a general text. The body of the CSV list
        // is written after this function has returned, so its failures do not come here and are
        // logged by the writer itself.
        site::LogError(std::string("serviço do questionário: ") + error.what());
        return Refusal(request, 500, "Erro", "O serviço não pôde atender o pedido agora. Tente novamente mais tarde.");
    }
}

// Checks the product and token of a request and returns what they open, or nothing after recording
// the refusal. It leaves the answer to the caller, which sends the text of refusal with status
// 403.
std::optional<QuestionnaireService::Access> QuestionnaireService::CheckAccess(
    const webform::Request& request, database::Connection& connection, const webform::FormValues& values,
    std::string& refusal) {
    const auto product = StrictNumber(values.Get("produto"));
    const std::string token = values.Get("ID");
    // Set before the check and so filled on success too; it has a meaning only when nothing is
    // returned. The same text serves a bad number, an unknown token and an expired one.
    refusal =
        "O acesso ao questionário não é válido. Abra o questionário outra vez pelo site da certificação.";
    // The token's user owns the product, or is a member of the staff; and the token is young enough.
    const auto found =
        product && !token.empty() && token.size() <= 40
            ? FindQuestionnaireAccess(connection, *product, token, site_settings::AccessTokenValidity())
            : std::nullopt;
    if (!found) {
        // The raw text is passed on, since a product that is not a number has no parsed value to
        // log.
        TokenRefused(request, values.Get("produto"), "questionário");
        return std::nullopt;
    }
    // The product can be read here because a successful lookup implies that it was parsed.
    return Access{*product, token, found->company, found->productName, found->level};
}

void QuestionnaireService::TokenRefused(const webform::Request& request, const std::string& product,
                                        const std::string& page) {
    // Recording the refusal and learning the wait are one call: zero means that the address may
    // still try again at once. Handle asks for the same wait at the next request.
    const auto wait = refusals_.Refused(request.remoteAddress);
    // The product as asked for, cut: it is the client's text.
    std::string line = "serviço do questionário: acesso recusado (" + page + ") de " + request.remoteAddress +
                       " ao produto '" + product.substr(0, 20) + "'";
    // The wait is logged only when there is one, which tells single mistakes from repeated ones in
    // the log.
    if (wait.count() > 0)
        line += "; os pedidos desse endereço esperam " + std::to_string(wait.count()) + " s";
    site::LogWarning(line);
}

// Shows the product's requirements with their current answers and two buttons for each. Although
// it answers a get, it may write to the database, because the product's rows are created on the
// way.
webform::Response QuestionnaireService::Questionnaire(const webform::Request& request,
                                                      const webform::FormValues& values) {
    auto connection = pool_.Acquire();
    std::string refusal;
    const auto access = CheckAccess(request, *connection, values, refusal);
    if (!access) return Refusal(request, 403, "Questionário", refusal);
    // The product's rows, as the site makes them on first use; requirements added since get theirs too.
    CreateQuestionnaire(*connection, access->product);
    // Read after the rows are made: the other way round, a product opened for the first time would
    // show an empty questionnaire.
    const auto respostas = ProductAnswers(*connection, access->product);
    // Only "1" and "0" count as answers; a row with another value is counted as unanswered, as the
    // table below shows it.
    const auto answered = std::count_if(respostas.begin(), respostas.end(), [](const auto& row) {
        return row.resposta == "1" || row.resposta == "0";
    });
    // Worked out for the product's own level, separately from the count of answers: the two
    // numbers need not add up to the total.
    const auto pending = declaration_check::Pendencias(respostas, access->level).size();

    ServicePage page("Questionário", request.urlBase);
    webform::Element& main = page.Main();
    webform::Element& data = main.Add("table").Class("dados").Add("tbody");
    DataRow(data, "Empresa", access->company);
    DataRow(data, "Produto", access->productName);
    DataRow(data, "Nível de segurança", NomeDoNivel(access->level));
    main.Add("p")
        .Class("progresso")
        .Text(std::to_string(answered) + " de " + std::to_string(respostas.size()) +
              " requisitos respondidos; " + std::to_string(pending) + " pendente(s) no nível " +
              NomeDoNivel(access->level) + ".");
    main.Add("p").Text("Cada resposta é gravada assim que é dada. Ao terminar, volte ao site e clique em "
                       "\"Concluir a Declaração\".");
    webform::Element& table = main.Add("table");
    webform::Element& head = table.Add("thead").Add("tr");
    for (const char* title : {"Nº", "Requisito", "Obrigatório", "NGS 2", "Resposta"})
        head.Add("th").Attribute("scope", "col").Text(title);
    webform::Element& body = table.Add("tbody");
    for (const auto& row : respostas) {
        // The anchor that Answer returns to: after question 12 is stored, the redirect ends in
        // "#q12" and the browser stays at that row.
        webform::Element& line = body.Add("tr").Attribute("id", "q" + std::to_string(row.questao));
        line.Add("td").Text(std::to_string(row.questao));
        line.Add("td").Text(row.requisito);
        line.Add("td").Text(row.obrigatorio == "1" ? "Sim" : "Não");
        line.Add("td").Text(row.ngs2 == "1" ? "Sim" : "Não");
        webform::Element& answer = line.Add("td");
        if (row.resposta == "1") answer.Add("span").Class("atende").Text("Atende");
        else if (row.resposta == "0") answer.Add("span").Class("nao-atende").Text("Não atende");
        else answer.Add("span").Text("Sem resposta");
        // Each requirement has a form of its own, so one click sends one answer. Both buttons have
        // the name "resposta", and a browser sends only the value of the one pressed.
        webform::Element& form = answer.Add("form")
                                     .Class("resposta")
                                     .Attribute("method", "post")
                                     .Attribute("action", Address(request, "questionario"));
        form.Add("input").Attribute("type", "hidden").Attribute("name", "produto").Attribute(
            "value", std::to_string(access->product));
        // The token travels with each answer because the service keeps no session: Answer checks
        // it afresh.
        form.Add("input").Attribute("type", "hidden").Attribute("name", "ID").Attribute("value", access->token);
        form.Add("input").Attribute("type", "hidden").Attribute("name", "questao").Attribute(
            "value", std::to_string(row.questao));
        form.Add("button").Attribute("type", "submit").Attribute("name", "resposta").Attribute("value", "1").Text(
            "Atende");
        form.Add("button").Attribute("type", "submit").Attribute("name", "resposta").Attribute("value", "0").Text(
            "Não atende");
    }
    return page.ToResponse();
}

// Stores one answer and sends the browser back to the questionnaire. Access is checked before the
// answer is looked at, so a request without a valid token learns nothing about the question.
webform::Response QuestionnaireService::Answer(const webform::Request& request, const webform::FormValues& values) {
    auto connection = pool_.Acquire();
    std::string refusal;
    // Every request of the questionnaire shows its token again.
    const auto access = CheckAccess(request, *connection, values, refusal);
    if (!access) return Refusal(request, 403, "Questionário", refusal);
    const auto question = StrictNumber(values.Get("questao"));
    const std::string answer = values.Get("resposta");
    // Only the two values that the buttons send are accepted; an answer cannot be cleared from
    // here.
    if (!question || (answer != "1" && answer != "0"))
        return Refusal(request, 400, "Questionário", "A resposta enviada não é válida.");
    // The question's number is only known to be a number so far. Whether it belongs to this
    // product is decided by the store, which returns false when it does not.
    if (!StoreAnswer(*connection, access->product, *question, answer))
        return Refusal(request, 400, "Questionário",
                       "Este requisito não faz parte do questionário do produto.");
    webform::Response response;
    // A redirect instead of a page: reloading the result then repeats a harmless get, not the
    // post. The address carries the product and token that the get needs.
    response.location = QuestionnaireAddress(request, access->product, access->token) + "#q" + std::to_string(*question);
    webform::AddStandardHeaders(response);
    return response;
}

// Shows the declaration that a product stands by now. A published one is open to anyone; before
// that it needs a valid token. The refusals share one text and status, whatever the reason.
webform::Response QuestionnaireService::Declaration(const webform::Request& request,
                                                    const webform::FormValues& values) {
    const auto product = StrictNumber(values.Get("produto"));
    const std::string token = values.Get("ID");
    // With neither a product nor a token there is nothing to look up, so no connection is taken. A
    // token with an unusable product goes on, so that its refusal is counted.
    if (!product && token.empty()) return Refusal(request, 404, "Declaração de Conformidade", kNotAvailable);
    auto connection = pool_.Acquire();
    // Its company's token (or a member of the staff's) shows it before the secretariat has published it.
    bool owner = false;
    if (!token.empty()) {
        owner = product && token.size() <= 40 &&
                FindQuestionnaireAccess(*connection, *product, token, site_settings::AccessTokenValidity());
        // A bad token is recorded but does not end the request: a declaration already published is
        // still shown, as it would be without one.
        if (!owner) TokenRefused(request, values.Get("produto"), "declaração");
    }
    // The conditions below build on one another: a record exists only if the product was found,
    // has status "1" and has a declaration number. Later uses of now and product depend on that.
    const auto now = product ? FindProduct(*connection, *product) : std::nullopt;
    // The declaration the product stands by now, as it was declared.
    const auto record = now && now->status == "1" && now->numero
                            ? DeclarationByNumber(*connection, *now->numero)
                            : std::nullopt;
    // The declaration must also belong to the product asked for, in case the number stored with
    // the product leads to another's. The publication is tested only when no valid token was
    // shown.
    if (!record || record->produto != *product || !(owner || now->autorizado))
        return Refusal(request, 404, "Declaração de Conformidade", kNotAvailable);

    ServicePage page("Declaração de Conformidade - Fase I", request.urlBase);
    webform::Element& main = page.Main();
    // The declaration's own number is passed as the latest, since this is the one the product
    // stands by. Verification, which may be given an older one, looks the latest up instead.
    const auto estado = declaration_record::EstadoDe(*record, now, record->numero);
    // An authorised declaration has no notice; a company viewing its own before publication reads
    // here that it is still waiting.
    if (estado.situacao != Situacao::Autorizada) main.Add("p").Class("aviso").Text(StateText(estado));
    main.Add("p").Text("Declaramos que o produto abaixo foi declarado, por sua empresa, em conformidade com os "
                       "requisitos da Fase I da Certificação TAVO-KEM, no nível de segurança indicado.");
    main.Add("h2").Text("Empresa");
    webform::Element& company = main.Add("table").Class("dados").Add("tbody");
    DataRow(company, "Razão social", record->declarado.razaoSocial);
    DataRow(company, "CNPJ", record->declarado.cnpj);
    const std::string& city = record->declarado.cidade;
    const std::string& state = record->declarado.uf;
    // The slash is written only between two values: "Recife" and "PE" give "Recife/PE", while
    // either one alone stands without it.
    DataRow(company, "Cidade/UF", city + (city.empty() || state.empty() ? "" : "/") + state);
    main.Add("h2").Text("Produto");
    webform::Element& productTable = main.Add("table").Class("dados").Add("tbody");
    DataRow(productTable, "Nome", record->declarado.nome);
    DataRow(productTable, "Versão", record->declarado.versao);
    DataRow(productTable, "Ambiente operacional", record->declarado.ambiente);
    main.Add("h2").Text("Declaração");
    webform::Element& declaration = main.Add("table").Class("dados").Add("tbody");
    DataRow(declaration, "Nível de segurança", NomeDoNivel(record->nivel));
    DataRow(declaration, "Número", std::to_string(record->numero));
    DataRow(declaration, "Código de autenticação", record->autenticacao).Class("codigo");
    DataRow(declaration, "Data", record->data.FormatDateTime());
    main.Add("h2").Text("Requisitos declarados atendidos");
    webform::Element& list = main.Add("ol");
    // The list is read from the text kept with the declaration, not from the product's current
    // answers, so later changes to the questionnaire do not alter it. Requirements not met are
    // left out.
    for (const auto& answer : declaration_record::RespostasDoTexto(record->respostas))
        if (answer.resposta == "1") list.Add("li").Text(answer.requisito);
    main.Add("h2").Text("Verificação");
    const std::string scheme = request.https ? "https://" : "http://";
    // Absolute, with scheme and host as the client used them, because the address is also read
    // from paper and from the QR code, where a relative one would lead nowhere.
    const std::string verification =
        scheme + request.host + Address(request, VerificationPath(record->numero, record->autenticacao));
    webform::Element& how = main.Add("p");
    how.Text("A autenticidade desta declaração pode ser verificada em ");
    how.Add("a").Attribute("href", verification).Text(verification);
    how.Text(", também pelo código QR abaixo.");
    qr_code::AddTo(main.Add("p").Class("qr"), verification,
                   "Código QR do endereço de verificação da declaração nº " + std::to_string(record->numero));
    return page.ToResponse();
}

// Serves the list of published declarations, as a page of twenty rows or, with "formato=csv", as a
// file of all the rows. Both follow the same search.
webform::Response QuestionnaireService::PublicList(const webform::Request& request,
                                                   const webform::FormValues& values) {
    const std::string search = values.Get("busca");
    // A missing or malformed page number counts as 1. A number out of range is put right further
    // down, once the number of pages is known.
    const auto pageNumber = StrictNumber(values.Get("pagina")).value_or(1);
    const bool csv = values.Get("formato") == "csv";
    // A search no name can contain finds nothing.
    const auto found = [&](auto&& list) -> decltype(list()) {
        try {
            return list();
        } catch (const site::InvalidSearch&) {
            // An empty value of the list's own type: zero for the count and no rows for the lists.
            // Other exceptions pass through to the caller.
            return {};
        }
    };

    if (csv) {
        // The writer set below runs after this function has returned, so it holds its own copies
        // of search and found and uses nothing of the request. It also uses this service, which
        // must live until the body is written.
        webform::Response response;
        response.contentType = "text/csv; charset=utf-8";
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"listafase1.csv\"");
        webform::AddStandardHeaders(response);
        // Written as it is read, a part of the list at a time: the first lines go out before the last are
        // read, and the service never holds the whole file.
        response.writeBody = [this, search, found](const webform::BodyWriter& write) {
            // The byte order mark lets spreadsheet programs recognise UTF-8 and show the accents.
            // It and the headings are written even when the list turns out empty.
            write("\xEF\xBB\xBF"
                  "Empresa;Produto;Versão;Nível;Declaração;Data\r\n");
            // Kept outside the helpers and only cleared between parts, so its memory is used again
            // for the next one.
            std::string lines;
            // The lines of the companies asked for, from the first-th on, as one piece; how many there were.
            const auto part = [&](const ListedCompanies& companies, std::int64_t first) {
                std::vector<ListedDeclaration> read;
                try {
                    // Borrowed for each part: a slow client holds no attachment while it reads.
                    auto connection = pool_.Acquire();
                    read = found([&] {
                        // The range counts from 1 and includes both ends: a first of 1 asks for
                        // rows 1 to 1000, and 1001 for rows 1001 to 2000.
                        return ListedDeclarationsOf(*connection, search, companies,
                                                    {first, first + kCsvRowsAtATime - 1});
                    });
                } catch (const std::exception& error) {
                    // The head went out already: the answer ends short, and the host does not say it is whole.
                    site::LogError(std::string("serviço do questionário: lista em CSV interrompida: ") +
                                   error.what());
                    // Thrown again so that the writing stops. Returning the empty rows instead
                    // would look like the end of the list, and a shortened file would pass for a
                    // complete one.
                    throw;
                }
                return read;
            };
            // The count lets a caller write only the front of a part, leaving out a company that
            // the part may have cut.
            const auto writeLines = [&](const std::vector<ListedDeclaration>& listed, std::size_t count) {
                lines.clear();
                for (std::size_t index = 0; index < count; ++index) {
                    const ListedDeclaration& line = listed[index];
                    // Fields of free text go through CsvField because they may hold a semicolon, a
                    // quote or a line break; the number and the date cannot.
                    lines += CsvField(line.razaoSocial) + ';' + CsvField(line.nome) + ';' + CsvField(line.versao) +
                             ';' + NomeDoNivel(line.nivel) + ';' + std::to_string(line.numero) + ';' +
                             line.data.FormatDate() + "\r\n";
                }
                write(lines);
            };
            // Every line of some companies, a part at a time.
            const auto writeCompanies = [&](const ListedCompanies& companies) {
                for (std::int64_t first = 1;; first += kCsvRowsAtATime) {
                    const auto read = part(companies, first);
                    writeLines(read, read.size());
                    // A part that is not full is the last one. With 2500 rows the reads give 1000,
                    // 1000 and 500; with exactly 2000, a third and empty read ends the loop.
                    if (static_cast<std::int64_t>(read.size()) < kCsvRowsAtATime) return;
                }
            };
            // Company after company, each part read from where the last whole company ended: the list is
            // read once, however long. A company whose lines a part cuts is written whole on its own.
            writeCompanies({ListedCompanies::Kind::Unnamed, {}});
            // The rows without a company name were written first, on their own, because the steps
            // below go forward by name.
            ListedCompanies next{ListedCompanies::Kind::AnyNamed, {}};
            while (true) {
                // Reading from row 1 each time is right, because next itself moves: the rows
                // already written no longer belong to the companies asked for.
                const auto read = part(next, 1);
                if (static_cast<std::int64_t>(read.size()) < kCsvRowsAtATime) {
                    writeLines(read, read.size());
                    return;
                }
                // A full part may end in the middle of a company. If its last 300 rows are of
                // "Beta", the 700 before them are written, then "Beta" is read whole from its
                // first row, and the next part starts after it. This needs the rows of one company
                // to come together.
                const std::string cut = read.back().razaoSocial;
                const auto first = std::find_if(read.begin(), read.end(),
                                                [&](const ListedDeclaration& line) { return line.razaoSocial == cut; });
                writeLines(read, static_cast<std::size_t>(first - read.begin()));
                writeCompanies({ListedCompanies::Kind::Named, cut});
                // Progress is certain even if one company fills the whole part: nothing is written
                // from the front, the company is written on its own, and the next read still
                // begins after it.
                next = {ListedCompanies::Kind::After, cut};
            }
        };
        return response;
    }

    auto connection = pool_.Acquire();

    const std::int64_t total = found([&] { return CountListedDeclarations(*connection, search); });
    // Rounds up: 41 rows give (41 + 19) / 20 = 3 pages. An empty list still has one page, so that
    // the clamp below has a valid range.
    const int pages = std::max<int>(1, static_cast<int>((total + kListPageRows - 1) / kListPageRows));
    // A number past either end shows the nearest page instead of an error: 0 becomes 1, and 99 of
    // 3 pages becomes 3.
    const int shown = std::clamp<int>(pageNumber, 1, pages);
    const auto rows = found([&] {
        return ListedDeclarations(
            *connection, search,
            std::pair<std::int64_t, std::int64_t>{(shown - 1) * kListPageRows + 1, shown * kListPageRows});
    });

    ServicePage page("Sistemas declarados em conformidade - Fase I", request.urlBase);
    webform::Element& main = page.Main();
    webform::Element& form =
        main.Add("form").Class("busca").Attribute("method", "get").Attribute("action", Address(request, "listafase1"));
    form.Add("label").Attribute("for", "busca").Text("Empresa ou produto ");
    form.Add("input").Attribute("type", "search").Attribute("id", "busca").Attribute("name", "busca").Attribute(
        "value", search);
    form.Add("button").Attribute("type", "submit").Text("Pesquisar");
    // Starts with an ampersand because it always follows another parameter, in the CSV link as in
    // the page links. It keeps the search while the reader changes page.
    const std::string query =
        search.empty() ? std::string() : "&busca=" + webform::EncodeUrlComponent(search);
    main.Add("p")
        .Add("a")
        .Attribute("href", Address(request, "listafase1?formato=csv" + query))
        .Text("Baixar a lista (CSV)");
    // Ends the page here, so an empty result has neither an empty table nor page links. The search
    // form above remains for another try.
    if (rows.empty()) {
        main.Add("p").Text("Nenhum sistema encontrado.");
        return page.ToResponse();
    }
    webform::Element& table = main.Add("table");
    webform::Element& head = table.Add("thead").Add("tr");
    for (const char* title : {"Empresa", "Produto", "Versão", "Nível", "Declaração", "Data"})
        head.Add("th").Attribute("scope", "col").Text(title);
    webform::Element& body = table.Add("tbody");
    for (const ListedDeclaration& listed : rows) {
        webform::Element& line = body.Add("tr");
        line.Add("td").Text(listed.razaoSocial);
        line.Add("td").Text(listed.nome);
        line.Add("td").Text(listed.versao);
        line.Add("td").Text(NomeDoNivel(listed.nivel));
        // Each entry leads to its verification.
        line.Add("td")
            .Add("a")
            .Attribute("href", Address(request, VerificationPath(listed.numero, listed.autenticacao)))
            .Text(std::to_string(listed.numero));
        line.Add("td").Text(listed.data.FormatDate());
    }
    // The first and the last page and those around the one shown: a few links, however long the list.
    webform::Element& pager = main.Add("p").Class("paginas");
    int linked = 0;
    for (const int number : PagesLinked(shown, pages, kPagesAround)) {
        // A jump in the numbers becomes an ellipsis. For 1, 8 to 12 and 20 there are two, before 8
        // and before 20; starting from 0 keeps one from appearing before page 1.
        if (number > linked + 1) pager.Add("span").Class("intervalo").Text("…");
        linked = number;
        // The page shown is plain text marked for screen readers, not a link to itself.
        if (number == shown)
            pager.Add("span").Attribute("aria-current", "page").Text(std::to_string(number));
        else
            pager.Add("a")
                .Attribute("href", Address(request, "listafase1?pagina=" + std::to_string(number) + query))
                .Text(std::to_string(number));
    }
    return page.ToResponse();
}

// One address serves both the form and its result: without parameters only the form is shown, and
// with either of them the result comes above it.
webform::Response QuestionnaireService::Verification(const webform::Request& request,
                                                     const webform::FormValues& values) {
    ServicePage page("Verificação de Declaração de Conformidade", request.urlBase);
    webform::Element& main = page.Main();
    const std::string code = values.Get("codigo");
    const auto number = StrictNumber(values.Get("numero"));
    if (values.Has("numero") || values.Has("codigo")) {
        auto connection = pool_.Acquire();
        auto record = number ? DeclarationByNumber(*connection, *number) : std::nullopt;
        // A wrong code drops the record, so the answer is the same as for a number that does not
        // exist or is malformed. The code is compared in full and exactly, case included.
        if (record && record->autenticacao != code) record.reset();
        if (!record) {
            main.Add("p").Class("invalida").Text("Declaração não encontrada.");
        } else {
            // The product may be gone while its declaration remains; the absent value is passed
            // on, and the comparisons with current data below are skipped.
            const auto now = FindProduct(*connection, record->produto);
            // The latest number declared for the product is what can show that this declaration
            // has been replaced by a newer one.
            const auto estado = declaration_record::EstadoDe(
                *record, now, LatestDeclarationNumberOf(*connection, record->produto));
            main.Add("p").Class("situacao").Class(StateClass(estado.situacao)).Text(StateText(estado));
            // What was declared, as it was declared.
            webform::Element& data = main.Add("table").Class("dados").Add("tbody");
            DataRow(data, "Empresa", record->declarado.razaoSocial);
            DataRow(data, "Produto", record->declarado.nome);
            DataRow(data, "Versão", record->declarado.versao);
            DataRow(data, "Nível de segurança", NomeDoNivel(record->nivel));
            DataRow(data, "Número", std::to_string(record->numero));
            DataRow(data, "Data", record->data.FormatDateTime());
            // A replaced declaration answers for nothing the product is now.
            if (now && estado.situacao != Situacao::Substituida) {
                // The current answers are read only here, to compare them with those kept in the
                // declaration. The two notices are independent, and both may appear.
                if (declaration_record::RespostasMudaram(*record,
                                                         ProductAnswers(*connection, record->produto)))
                    main.Add("p").Class("aviso").Text(
                        "As respostas do questionário deste produto foram alteradas depois da declaração.");
                if (declaration_record::DadosMudaram(*record, *now))
                    main.Add("p").Class("aviso").Text(
                        "Os dados do produto ou da empresa foram alterados depois da declaração.");
            }
        }
    }
    webform::Element& form =
        main.Add("form").Attribute("method", "get").Attribute("action", Address(request, "verificar"));
    form.Add("label").Attribute("for", "numero").Text("Número ");
    // The form returns what was typed, cut to the nine digits that StrictNumber accepts at most.
    // An invalid text is returned too, so that it can be corrected.
    form.Add("input").Attribute("type", "text").Attribute("id", "numero").Attribute("name", "numero").Attribute("inputmode", "numeric").Attribute(
        "value", values.Get("numero").substr(0, 9));
    form.Add("label").Attribute("for", "codigo").Text(" Código de autenticação ");
    // Cut only for display in the field: the comparison above used the whole code.
    form.Add("input").Attribute("type", "text").Attribute("id", "codigo").Attribute("name", "codigo").Attribute("size", "40").Attribute(
        "value", code.substr(0, 40));
    form.Add("button").Attribute("type", "submit").Text("Verificar");
    return page.ToResponse();
}

// Links only to the pages that need no token; the questionnaire is reached from the
// certification's site, which supplies one.
webform::Response QuestionnaireService::Index(const webform::Request& request) {
    ServicePage page("Serviço do Questionário", request.urlBase);
    webform::Element& list = page.Main().Add("ul");
    list.Add("li").Add("a").Attribute("href", Address(request, "listafase1")).Text(
        "Sistemas declarados em conformidade - Fase I");
    list.Add("li").Add("a").Attribute("href", Address(request, "verificar")).Text(
        "Verificar uma Declaração de Conformidade");
    return page.ToResponse();
}
