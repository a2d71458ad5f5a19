/*
 * Takes a company from choosing a product to issuing its declaration. Questionnaire and conclusion
 * both begin with EscolheProduto, which moves the shared SDSProdutos to the chosen row and keeps
 * its code in the session's ProdutoAtual; the steps after it work on that row, so the call has to
 * come first. Conclusion checks the stored answers against the chosen level. If something pends,
 * the product gets status Q and the user sees the list; otherwise Declara stores product, record
 * and mail in one unit of work. Issuing can also run without a choice, on the product last
 * handled.
 */
#include "pages/products/TfmDeclaracao.h"

#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "common/Text.h"
#include "core/SiteConfiguration.h"
#include "data/Products.h"
#include "data/Questionnaire.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "database/DateTime.h"
#include "pages/SitePages.h"
#include "pages/products/ProductLooks.h"
#include "pages/products/QuestionnaireLinks.h"
#include "services/DeclarationCheck.h"
#include "services/DeclarationMails.h"
#include "services/DeclarationRecord.h"
#include "services/MailOutbox.h"
#include "session/TUserSession.h"
#include "webform/Html.h"
#include "webform/Session.h"

namespace {

// Both lists show this text while nothing is chosen, the level list included.
const char* const kSemProdutos = "- Sem produtos cadastrados -";
const char* const kDeclarado =
    "O Questionário NÃO apresenta inconsistências. \r\n\r\nDeclaração de Conformidade gerada.";
const webform::Font kLabelFont{"Verdana", 10, true, false, ""};

}  // namespace

const webform::PageClass& TfmDeclaracao::Class() {
    // Being local, the static is built on the first call, so a caller during program start-up
    // already gets a finished object, and later calls get the same one.
    static const webform::PageClass& pageClass = site_pages::Declare<TfmDeclaracao>(
        "TfmDeclaracao", "Declaração de Conformidade", 12,
        MenuButton{.place = 3, .control = "IWImageFile3", .image = "bdeclaracao.gif", .text = "Declaração"});
    return pageClass;
}

namespace {
const site_pages::Registration<TfmDeclaracao> registration;
}  // namespace

const std::vector<std::string>& TfmDeclaracao::Passos() {
    // Built once and shared by the page instances. Adjacent literals with no comma between them
    // join into one line, so a comma added or lost changes the number of lines; the empty strings
    // are the blank lines between steps.
    static const std::vector<std::string> lines = {
        "Siga os passos abaixo para emitir e fazer o download da \"Declaração de Conformidade\" :",
        "",
        "1) Selecione o produto (sistema/software) a ser declarado em conformidade com a Fase I da "
        "Certificação "
        "TAVO-KEM.",
        "",
        "2) Selecione o nível de segurança. Em NGS 2, o conjunto de requisitos de segurança a serem "
        "atendidos pelo "
        "software ",
        "é maior e mais complexo.",
        "",
        "3) Clique em \"Questionário\" e responda a todas as questões solicitadas. Para o adequado "
        "preenchimento "
        "do Questionário",
        "recomenda-se a leitura criteriosa do Manual de Requisitos de Segurança, Conteúdo e Funcionalidades "
        "para "
        "Sistemas de",
        "Registro Eletrônico em Saúde (RES).",
        "",
        "4) Clique em \"Concluir a Declaração\". O sistema fará uma verificação do Questionário, analisando "
        "se "
        "todos requisitos",
        "obrigatórios são atendidos pelo sistema. Se sim, o sistema gera e disponibiliza a Declaração de "
        "Conformidade.",
        "",
        "5) Com isso, você estará finalizando o processo e declarando o produto selecionado em conformidade "
        "aos "
        "requisitos da ",
        "Fase I da Certificação TAVO-KEM. A partir deste passo e após análise da TAVO e KEM, o nome da "
        "empresa e "
        "do produto ",
        "constará na lista de sistemas em conformidade do site da Certificação TAVO-KEM.",
        "",
        "6) Para realizar o download da Declaração, clique em \"Emitir Declaração\".",
        "",
        "Atenção : Se ao clicar em questionário, uma nova janela do browser não aparecer, verifique se o seu "
        "computador possui",
        "algum mecanismo anti-popup.",
        "",
    };
    return lines;
}

std::string TfmDeclaracao::NovaAutenticacao() {
    // The identifier has 36 characters, hyphens included, so the code with its braces has 38.
    std::string text = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    // toupper is undefined for negative values, hence the unsigned char parameter. Only the
    // letters a to f change; digits and hyphens stay.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "{" + text + "}";
}

// Only builds and wires the controls; the company's name and the product list are filled in when
// OnCreate runs.
TfmDeclaracao::TfmDeclaracao() : FramedPage(Class()) {
    SetBackgroundColor("#FFFFFF");
    IWRegion1 = Add<webform::Region>("IWRegion1", webform::Region::Layout::Column);
    IWRegion1->SetHeight(374);
    IWText1 = Add<webform::TextLines>("IWText1");
    IWText1->GetFont() = webform::Font{"Verdana", 10, false, false, ""};
    IWText1->SetLines(Passos());
    IWText1->SetParent(*IWRegion1);

    IWRectangle1 = Add<webform::Rectangle>("IWRectangle1", "Selecione o produto");
    product_looks::TitleBar(*IWRectangle1, 24);

    auto* rows = Add<webform::Region>("Campos", webform::Region::Layout::Grid);
    const auto label = [this, rows](const char* name, const char* text) {
        auto* added = Add<webform::Label>(name, text);
        added->GetFont() = kLabelFont;
        added->SetParent(*rows);
        return added;
    };
    // Each label is added before its field, so it also precedes it in the grid, and SetFor ties
    // the two once the field exists.
    webform::Label* empresa = label("IWLabel1", "Empresa");
    NomeEmpresa = Add<webform::Edit>("NomeEmpresa");
    empresa->SetFor(NomeEmpresa);
    NomeEmpresa->SetReadOnly(true);
    NomeEmpresa->SetWidth(400);
    NomeEmpresa->SetParent(*rows);
    webform::Label* produto = label("IWLabel2", "Produto");
    ListaProdutos = Add<webform::ComboBox>("ListaProdutos");
    produto->SetFor(ListaProdutos);
    // The items have the form name=code; the user sees the name, while Value still carries the
    // code that EscolheProduto cuts out.
    ListaProdutos->SetShowNames(true);
    ListaProdutos->SetNoSelectionText(kSemProdutos);
    ListaProdutos->SetNoSelectionOnlyUntilChosen(true);
    ListaProdutos->SetFriendlyName("Produto");
    ListaProdutos->SetWidth(400);
    ListaProdutos->SetParent(*rows);
    webform::Label* nivel = label("IWLabel3", "Nível de Segurança");
    NGS = Add<webform::ComboBox>("NGS");
    nivel->SetFor(NGS);
    // The order is part of the logic: NivelEscolhido derives the level from the position, so a new
    // or moved item changes which level is checked and stored.
    NGS->SetItems({"NGS 1", "NGS 2"});
    NGS->SetNoSelectionText(kSemProdutos);
    NGS->SetNoSelectionOnlyUntilChosen(true);
    NGS->SetFriendlyName("Nível de Segurança");
    NGS->SetParent(*rows);

    auto* buttons = Add<webform::Region>("Botoes", webform::Region::Layout::Row);
    // Ties a button to a member function of this page. The handler pointer is captured by value,
    // because the parameter is gone by the time the click comes.
    const auto button = [this, buttons](const char* name, const char* caption,
                                        void (TfmDeclaracao::*handler)()) {
        auto* added = Add<webform::Button>(name, caption);
        added->SetSize(201, 25);
        added->OnClick = [this, handler](webform::Component*) { (this->*handler)(); };
        added->SetParent(*buttons);
        return added;
    };
    IWButton1 = button("IWButton1", "Questionário", &TfmDeclaracao::IWButton1Click);
    IWButton3 = button("IWButton3", "Concluir a Declaração", &TfmDeclaracao::IWButton3Click);
    IWButton4 = button("IWButton4", "Emitir Declaração", &TfmDeclaracao::IWButton4Click);

    OnCreate = [this](webform::Page&) { IWAppFormCreate(); };
}

void TfmDeclaracao::IWAppFormCreate() {
    // The signed-in user's name serves as the company's name. The field is read-only, and Declara
    // passes the same text to the notification mail.
    NomeEmpresa->SetText(TUserSession::Current().NomeUsuario);
    PreencheLista();
    // Starts without a level, so the declaration can't be concluded until the user picks one.
    NGS->SetValue("");
}

void TfmDeclaracao::PreencheLista() {
    database::ClientDataSet& products = CurrentDM().SDSProdutos;
    CurrentDM().AbreProdutosDaEmpresa(TUserSession::Current().CodigoUsuario);
    std::vector<std::string> items;
    // A product named Agenda with code 42 becomes "Agenda=42".
    for (products.First(); !products.Eof(); products.Next())
        items.push_back(products.FieldByName("NOME").AsString() + "=" +
                        products.FieldByName("CODIGO").AsString());
    ListaProdutos->SetItems(std::move(items));
    // Drops the earlier choice, which may no longer be among the new items.
    ListaProdutos->SetValue("");
}

// After a normal return SDSProdutos stands on the chosen product and ProdutoAtual holds its code.
// The callers edit the current row without locating it again.
void TfmDeclaracao::EscolheProduto() {
    database::ClientDataSet& products = CurrentDM().SDSProdutos;
    // The latest stored values.
    CurrentDM().AbreProdutosDaEmpresa(TUserSession::Current().CodigoUsuario);
    // The code is what follows the item's last "=".
    const std::string item = ListaProdutos->Value();
    if (item.empty()) throw std::invalid_argument("Selecione o produto.");
    // Searching from the end lets a name contain "=" itself: "A=B=42" gives "42". Without any "=",
    // rfind returns npos, adding 1 wraps it to 0, and the whole item is taken as the code.
    const std::string code = item.substr(item.rfind('=') + 1);
    const std::optional<std::int32_t> number = platform::text::WholeNumber(platform::text::Trim(code, " \t"));
    if (!number) throw std::invalid_argument("'" + code + "' não é um valor inteiro válido");
    const std::int32_t produto = *number;
    TUserSession::Current().ProdutoAtual = produto;
    // Never another product in its place.
    if (!products.Locate("CODIGO", std::to_string(produto))) {
        // Filled again before the throw, so that the list the user returns to no longer offers the
        // missing product.
        PreencheLista();
        throw std::runtime_error(
            "O produto escolhido não está mais cadastrado. Escolha o produto novamente.");
    }
}

std::string TfmDeclaracao::NivelEscolhido() const {
    // ItemIndex counts from 0 and is -1 without a choice, so the first item gives "1" and no
    // choice gives "0".
    return std::to_string(NGS->ItemIndex() + 1);
}

// Failures, including those thrown by EscolheProduto, are reported to the user here and don't
// leave the handler.
void TfmDeclaracao::IWButton1Click() {
    try {
        EscolheProduto();
        // The level is stored only here.
        database::ClientDataSet& products = CurrentDM().SDSProdutos;
        const std::string nivel = NivelEscolhido();
        // Writes only when the level differs. Trailing blanks don't count, so a stored "1 " equals
        // a chosen "1" and causes no update.
        if (platform::text::TrimEnd(products.FieldByName("NGS").AsString()) != nivel) {
            products.Edit();
            products.FieldByName("NGS").SetAsString(nivel);
            products.Post();
        }
        const TUserSession& user = TUserSession::Current();
        questionnaire_links::AbreQuestionario(user.ProdutoAtual, user.CodigoUsuario);
    } catch (const std::exception& error) {
        webform::Session::Current().ReportError(error);
    }
}

// Ends in one of three ways: a message that the level is missing, the list of pending requirements
// with status Q, or a declaration through Declara.
void TfmDeclaracao::IWButton3Click() {
    EscolheProduto();
    const std::string nivel = NivelEscolhido();
    // The level checked is the level declared: there is none to declare until one is chosen.
    if (nivel == "0") {
        webform::Session::Current().ShowMessage("Selecione o nível de segurança.");
        return;
    }
    TDM& dm = CurrentDM();
    const std::int32_t produto = TUserSession::Current().ProdutoAtual;
    std::vector<declaration_check::Resposta> respostas = ProductAnswers(dm.BD, produto);
    // A questionnaire never opened gets its rows too: its mandatory requirements pend, unanswered.
    if (respostas.empty()) {
        CreateQuestionnaire(dm.BD, produto);
        // Read again, because the first reading was empty and the check needs the rows just
        // created.
        respostas = ProductAnswers(dm.BD, produto);
    }
    const std::vector<declaration_check::Pendencia> pendencias =
        declaration_check::Pendencias(respostas, nivel);
    if (pendencias.empty()) {
        // Passes on the very answers and level that were just checked, so the record describes
        // what passed and not a later reading.
        Declara(respostas, nivel);
        return;
    }
    database::ClientDataSet& products = dm.SDSProdutos;
    // Only the status changes here; number, authentication code and date are written by Declara
    // alone.
    products.Edit();
    products.FieldByName("STATUS").SetAsString("Q");
    products.Post();
    webform::Session::Current().ShowMessageWindow(TextoDasPendencias(pendencias));
}

std::string TfmDeclaracao::LinhaPendente(const declaration_check::Pendencia& pendencia) {
    // The requirement's text is data; the line around it is HTML.
    const char* const why = pendencia.kind == declaration_check::Pendencia::Kind::ObrigatorioNgs2
                                ? " obrigatório para NGS2<br>"
                                : " obrigatório<br>";
    // Only the requirement's text is escaped. The reason is appended afterwards, since its "<br>"
    // must remain a tag: "Senha" becomes "Senha obrigatório<br>".
    return webform::EscapeHtml(pendencia.requisito) + why;
}

std::string TfmDeclaracao::TextoDasPendencias(const std::vector<declaration_check::Pendencia>& pendencias) {
    std::string text = "<b>O questionário apresenta as seguintes pendências:</b><br>";
    // Each line ends in its own "<br>" and gets another in front, which leaves a blank line
    // between two requirements.
    for (const auto& pendencia : pendencias) text += "<br>" + LinhaPendente(pendencia);
    return text;
}

// Expects SDSProdutos on the chosen product and answers with nothing pending; it doesn't check
// them again. Each way out before Commit, by return or by exception, leaves the declaration
// unstored.
void TfmDeclaracao::Declara(const std::vector<declaration_check::Resposta>& respostas,
                            const std::string& nivel) {
    TDM& dm = CurrentDM();
    database::ClientDataSet& products = dm.SDSProdutos;
    const std::int32_t produto = TUserSession::Current().ProdutoAtual;
    // The product's status and the record of what it declared are stored together or not at all.
    UnitOfWork unitOfWork(dm);
    // Code and date are taken once and used for both the product and the record, so the two agree.
    const std::string autenticacao = NovaAutenticacao();
    const database::DateTime data = database::DateTime::Now();
    products.Edit();
    products.FieldByName("STATUS").SetAsString("1");
    products.FieldByName("NGS").SetAsString(nivel);
    products.FieldByName("AUTENTICACAO").SetAsString(autenticacao);
    products.FieldByName("DATA_DECLARACAO").SetAsDateTime(data);
    // The database hands out each number once, past the highest stored, also to sessions that conclude
    // at the same moment.
    const std::int32_t numero = NextDeclarationNumber(unitOfWork.Transaction());
    // The number is kept in a variable because the record below needs the same one.
    products.FieldByName("NUM_DECLARACAO").SetAsInteger(numero);
    // A new declaration is published only once the secretariat has reviewed it.
    products.FieldByName("AUTORIZADO1").SetAsString("0");
    // A write the database refused was told by the dataset's rule; nothing was declared.
    products.Post();
    // A change still counted after Post is one the database didn't take. Leaving here skips the
    // record, the mail and Commit.
    if (products.ChangeCount() > 0) return;
    // The product and its company as just stored, in the same work.
    const std::optional<ProductNow> agora = FindProduct(unitOfWork.Transaction(), produto);
    if (!agora)
        throw std::runtime_error(
            "O produto escolhido não está mais cadastrado. Escolha o produto novamente.");
    declaration_record::Declaracao declaracao =
        declaration_record::Registro(produto, *agora, respostas, nivel);
    // Registro is given only product, answers and level; number, code and date come from this run
    // and have to be set before Grava stores the record.
    declaracao.numero = numero;
    declaracao.autenticacao = autenticacao;
    declaracao.data = data;
    declaration_record::Grava(unitOfWork.Transaction(), declaracao);
    // Nobody waits for it: it goes out in the background once the declaration is stored.
    MailOutbox::Enqueue(unitOfWork.Transaction(),
                        declaration_mails::Notificacao(NomeEmpresa->Text(), declaracao));
    // Comes after the record and the mail, which use the same transaction, and before the message,
    // so the user is told of success only once everything is stored.
    unitOfWork.Commit();
    webform::Session::Current().ShowMessage(kDeclarado);
}

void TfmDeclaracao::IWButton4Click() {
    // A reference, so the call at the end sees the ProdutoAtual that EscolheProduto may have just
    // changed. The value 0 means that no product has been handled in this session.
    TUserSession& user = TUserSession::Current();
    // The product chosen in the list, else the one last handled.
    if (!ListaProdutos->Value().empty())
        EscolheProduto();
    else if (user.ProdutoAtual == 0) {
        webform::Session::Current().ShowMessage("Selecione o produto.");
        return;
    }
    questionnaire_links::AbreDeclaracao(user.ProdutoAtual, user.CodigoUsuario);
}
