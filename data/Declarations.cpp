/*
 * Stores declarations, reads them back and builds the public list. Single records pass through
 * kColumns and FirstRecord, list pages through ListedWhere and Listed; the count shares the search
 * but has its own join. Publication rests on two tables: the list asks for AUTORIZADO1 on the
 * product, while SetDeclarationPublication writes PUBLICACAO on the declaration, so a caller has
 * to keep them in step. A declaration is listed only while its product still carries its number.
 */
#include "data/Declarations.h"

#include "core/SiteErrors.h"
#include "data/RowValues.h"
#include "database/Text.h"

using namespace row_values;

namespace {

// FirstRecord reads these by position, so a new column goes at the end. Columns 7 to 13 are the
// product and company as declared, read together from index 7.
const char* const kColumns =
    "select NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, RESPOSTAS, IMPRESSAO, RAZAO_SOCIAL, "
    "CNPJ, CIDADE, UF, NOME, VERSAO, AMBIENTE, PUBLICACAO, COMPLETADA_EM from CERT_DECLARACOES ";

std::optional<Declaracao> FirstRecord(const database::StatementResult& result) {
    if (result.Rows.empty()) return std::nullopt;
    const auto& row = result.Rows.front();
    Declaracao declaracao;
    declaracao.numero = static_cast<std::int32_t>(Integer(row[0]));
    declaracao.produto = static_cast<std::int32_t>(Integer(row[1]));
    declaracao.autenticacao = Trimmed(row[2]);
    // The column must hold a date: std::get throws on a null.
    declaracao.data = std::get<database::DateTime>(row[3]);
    declaracao.nivel = Trimmed(row[4]);
    declaracao.respostas = Text(row[5]);
    declaracao.impressao = Trimmed(row[6]);
    declaracao.declarado = ProductAndCompanyOf(row, 7);
    const std::string publicacao = Trimmed(row[14]);
    // An empty PUBLICACAO leaves the field untouched, which keeps a declaration nobody has decided
    // on apart from one withdrawn: "1" gives true, "0" gives false.
    if (!publicacao.empty()) declaracao.publicacaoAutorizada = publicacao == "1";
    declaracao.completadaDepois = !database::IsNull(row[15]);
    return declaracao;
}

// A declaration its product still stands by, authorised for publication. Written as an outer join that
// the condition on the product makes inner: the declarations come first, so a page is read along the index
// of the list's order (IX_CERT_DECLARACOES_LISTA) rather than sorted whole.
const char* const kListed =
    " from CERT_DECLARACOES D left join CERT_PRODUTOS P on P.NUM_DECLARACAO = D.NUM_DECLARACAO "
    "and P.CODIGO = D.PRODUTO where P.STATUS = '1' and P.AUTORIZADO1 = '1'";
// The same rows, all counted: both tables read once and matched by hashing.
const char* const kCounted =
    " from CERT_DECLARACOES D join CERT_PRODUTOS P on P.NUM_DECLARACAO = D.NUM_DECLARACAO "
    "and P.CODIGO = D.PRODUTO where P.STATUS = '1' and P.AUTORIZADO1 = '1'";

// The longest text the list searches: a product's name (a company's holds 50).
constexpr std::size_t kLongestSearched = 120;

// Counts the bytes that begin a UTF-8 character, because the limit is in characters: "São" has
// four bytes but counts as 3.
std::size_t Characters(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The list's condition with its search, and the search's parameters. Each name is searched with the
// search as long as the longest of them, so a search longer than a company's name may still find a
// product's.
std::string ListedWhere(const std::string& search, std::vector<database::Value>& parameters,
                        const char* listed = kListed) {
    // Without a search the text has no placeholder and the parameters stay as they were.
    if (search.empty()) return listed;
    // No row can contain it: the statement would only be refused.
    if (!database::CanStoreText(search) || Characters(search) > kLongestSearched)
        throw site::InvalidSearch("pesquisa da lista pública que nenhum nome pode conter (" +
                                  std::to_string(search.size()) + " bytes)");
    // Replaces whatever the vector held, so this runs before a caller appends parameters of its
    // own. The search appears twice, once for each name compared.
    parameters = {search, search};
    return std::string(listed) +
           " and (D.RAZAO_SOCIAL containing cast(? as varchar(120)) or D.NOME containing cast(? as "
           "varchar(120)))";
}

}  // namespace

// The product's and company's data are copied into the declaration, so later changes to either
// leave it as declared. PUBLICACAO and COMPLETADA_EM are not written, whatever the record holds.
void InsertDeclaration(database::Executor on, const Declaracao& declaracao) {
    const ProductAndCompany& declarado = declaracao.declarado;
    on.Execute(
        "insert into CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, "
        "RESPOSTAS, "
        "IMPRESSAO, RAZAO_SOCIAL, CNPJ, CIDADE, UF, NOME, VERSAO, AMBIENTE) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {std::int64_t{declaracao.numero}, std::int64_t{declaracao.produto}, declaracao.autenticacao,
         declaracao.data, declaracao.nivel, declaracao.respostas, declaracao.impressao, declarado.razaoSocial,
         declarado.cnpj, declarado.cidade, declarado.uf, declarado.nome, declarado.versao,
         declarado.ambiente});
}

std::optional<Declaracao> DeclarationByNumber(database::Executor on, std::int32_t numero) {
    return FirstRecord(on.Execute(std::string(kColumns) + "where NUM_DECLARACAO=?", {std::int64_t{numero}}));
}

std::optional<std::int32_t> LatestDeclarationNumberOf(database::Executor on, std::int32_t produto) {
    const auto result = on.Execute("select max(NUM_DECLARACAO) from CERT_DECLARACOES where PRODUTO=?",
                                   {std::int64_t{produto}});
    // max over no rows still returns one row, holding null, so for a product without declarations
    // it is the null test that answers.
    if (result.Rows.empty() || database::IsNull(result.Rows.front()[0])) return std::nullopt;
    return static_cast<std::int32_t>(Integer(result.Rows.front()[0]));
}

// DATA_PUBLICACAO gets the time of the latest decision, a withdrawal as much as an authorisation.
void SetDeclarationPublication(database::Executor on, std::int32_t numero, bool autorizada) {
    on.Execute(
        "update CERT_DECLARACOES set PUBLICACAO = ?, DATA_PUBLICACAO = localtimestamp "
        "where NUM_DECLARACAO = ?",
        {std::string(autorizada ? "1" : "0"), std::int64_t{numero}});
}

std::int64_t CountListedDeclarations(database::Executor on, const std::string& search) {
    std::vector<database::Value> parameters;
    const std::string where = ListedWhere(search, parameters, kCounted);
    // The plan names the aliases D and P, so it changes together with kCounted. count(*) gives a
    // row even when nothing matches, which is why the first one is read without a test.
    return Integer(on.Execute("select count(*)" + where + " PLAN HASH (D NATURAL, P NATURAL)", parameters)
                       .Rows.at(0)
                       .at(0));
}

namespace {

// Puts the list's statement together from the search, a condition on the company and the range.
// companies is SQL text that begins with " and" and carries one placeholder for each entry of
// companyParameters. The declaration's number ends the order, so rows with equal names keep their
// places from page to page.
std::vector<ListedDeclaration> Listed(database::Executor on, const std::string& search, const std::string& companies,
                                      std::vector<database::Value> companyParameters,
                                      std::optional<std::pair<std::int64_t, std::int64_t>> range) {
    std::vector<database::Value> parameters;
    std::string sql =
        "select D.RAZAO_SOCIAL, D.NOME, D.VERSAO, D.NGS, D.NUM_DECLARACAO, D.AUTENTICACAO, "
        "D.DATA_DECLARACAO" +
        ListedWhere(search, parameters) + companies + " order by D.RAZAO_SOCIAL, D.NOME, D.NUM_DECLARACAO";
    // Parameters follow their placeholders: a search for "med" in the company "X", rows 21 to 40,
    // binds med, med, X, 21, 40.
    parameters.insert(parameters.end(), companyParameters.begin(), companyParameters.end());
    // Without a range the whole list is read. Its two ends count from 1 and are both included, so
    // 21 and 40 give up to twenty rows.
    if (range) {
        sql += " rows ? to ?";
        parameters.emplace_back(range->first);
        parameters.emplace_back(range->second);
    }
    std::vector<ListedDeclaration> declarations;
    for (const auto& row : on.Execute(sql, parameters).Rows)
        declarations.push_back({Trimmed(row[0]), Trimmed(row[1]), Trimmed(row[2]), Trimmed(row[3]),
                                static_cast<std::int32_t>(Integer(row[4])), Trimmed(row[5]),
                                std::get<database::DateTime>(row[6])});
    return declarations;
}

}  // namespace

std::vector<ListedDeclaration> ListedDeclarations(
    database::Executor on, const std::string& search,
    std::optional<std::pair<std::int64_t, std::int64_t>> range) {
    return Listed(on, search, "", {}, range);
}

// Each kind narrows the same list by company name. The rows and the range are counted within that
// narrowed list, not within the whole.
std::vector<ListedDeclaration> ListedDeclarationsOf(database::Executor on, const std::string& search,
                                                    const ListedCompanies& companies,
                                                    std::pair<std::int64_t, std::int64_t> range) {
    switch (companies.kind) {
        // A null name matches neither = nor >, so declarations without a company name need a
        // condition of their own.
        case ListedCompanies::Kind::Unnamed:
            return Listed(on, search, " and D.RAZAO_SOCIAL is null", {}, range);
        case ListedCompanies::Kind::Named:
            return Listed(on, search, " and D.RAZAO_SOCIAL = ?", {companies.name}, range);
        // Strictly greater, so the rows that Named gives for the same name are not repeated.
        case ListedCompanies::Kind::After:
            return Listed(on, search, " and D.RAZAO_SOCIAL > ?", {companies.name}, range);
        case ListedCompanies::Kind::AnyNamed:
            break;
    }
    // Reached by AnyNamed, and it gives the function a result after the switch.
    return Listed(on, search, " and D.RAZAO_SOCIAL is not null", {}, range);
}

// Only the declaration a product carries now counts, so an older one that was withdrawn does not
// bring the product in. The coalesce is needed because a null AUTORIZADO1 compared with '1' is not
// true and would drop the row. PUBLICACAO = '0' leaves out declarations nobody has decided on.
std::vector<std::int32_t> ProductsWithdrawn(database::Executor on) {
    std::vector<std::int32_t> products;
    // Beside the list of every product, which reads them all: each declaration by its key.
    for (const auto& row : on.Execute("select P.CODIGO from CERT_PRODUTOS P join CERT_DECLARACOES D on "
                                      "D.NUM_DECLARACAO = P.NUM_DECLARACAO and D.PRODUTO = P.CODIGO "
                                      "where P.STATUS = '1' and coalesce(P.AUTORIZADO1, '') <> '1' "
                                      "and D.PUBLICACAO = '0'")
                               .Rows)
        products.push_back(static_cast<std::int32_t>(Integer(row[0])));
    return products;
}
