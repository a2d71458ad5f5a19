#include "data/Products.h"

#include "data/RowValues.h"

using namespace row_values;

namespace {

const char* const kListed =
    " from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA "
    "where P.STATUS = '1' and P.AUTORIZADO1 = '1'";

// The list's condition with its search, and the search's parameters.
std::string ListedWhere(const std::string& search, std::vector<database::Value>& parameters) {
    if (search.empty()) return kListed;
    parameters = {search, search};
    return std::string(kListed) + " and (E.RAZAO_SOCIAL containing ? or P.NOME containing ?)";
}

DeclaredProduct DeclaredProductOf(const std::vector<database::Value>& row) {
    DeclaredProduct product;
    product.razaoSocial = Trimmed(row[0]);
    product.nome = Trimmed(row[1]);
    product.versao = Trimmed(row[2]);
    if (row.size() > 3) {
        product.cnpj = Trimmed(row[3]);
        product.cidade = Trimmed(row[4]);
        product.uf = Trimmed(row[5]);
        product.ambiente = Trimmed(row[6]);
    }
    return product;
}

}  // namespace

std::int32_t NextDeclarationNumber(database::Executor on) {
    return static_cast<std::int32_t>(
        Integer(on.Execute("Select NUMERO as declaracao from CERT_SP_NUM_DECLARACAO").Rows.at(0).at(0)));
}

std::optional<DeclaredProduct> FindDeclaredProduct(database::Executor on, std::int32_t produto) {
    const auto result = on.Execute(
        "select E.RAZAO_SOCIAL, P.NOME, P.VERSAO, E.CNPJ, E.CIDADE, E.UF, P.AMBIENTE from CERT_PRODUTOS P "
        "left join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA where P.CODIGO = ? and P.STATUS = '1'",
        {std::int64_t{produto}});
    if (result.Rows.empty()) return std::nullopt;
    return DeclaredProductOf(result.Rows.front());
}

std::optional<DeclaredProduct> FindProductDeclaredAs(database::Executor on, std::int32_t produto,
                                                     std::int32_t numero, const std::string& autenticacao) {
    const auto result = on.Execute(
        "select E.RAZAO_SOCIAL, P.NOME, P.VERSAO from CERT_PRODUTOS P left join CERT_EMPRESAS E on E.CODIGO "
        "= "
        "P.EMPRESA where P.CODIGO = ? and P.STATUS = '1' and P.NUM_DECLARACAO = ? and P.AUTENTICACAO = ?",
        {std::int64_t{produto}, std::int64_t{numero}, autenticacao});
    if (result.Rows.empty()) return std::nullopt;
    return DeclaredProductOf(result.Rows.front());
}

std::int64_t CountListedProducts(database::Executor on, const std::string& search) {
    std::vector<database::Value> parameters;
    const std::string where = ListedWhere(search, parameters);
    return Integer(on.Execute("select count(*)" + where, parameters).Rows.at(0).at(0));
}

std::vector<ListedProduct> ListedProducts(database::Executor on, const std::string& search,
                                          std::optional<std::pair<std::int64_t, std::int64_t>> range) {
    std::vector<database::Value> parameters;
    std::string sql = "select E.RAZAO_SOCIAL, P.NOME, P.VERSAO, P.NGS, P.NUM_DECLARACAO, P.DATA_DECLARACAO" +
                      ListedWhere(search, parameters) + " order by E.RAZAO_SOCIAL, P.NOME";
    if (range) {
        sql += " rows ? to ?";
        parameters.emplace_back(range->first);
        parameters.emplace_back(range->second);
    }
    std::vector<ListedProduct> products;
    for (const auto& row : on.Execute(sql, parameters).Rows) {
        ListedProduct product{Trimmed(row[0]), Trimmed(row[1]), Trimmed(row[2]),
                              Trimmed(row[3]), std::nullopt,    std::nullopt};
        if (!database::IsNull(row[4])) product.numero = static_cast<std::int32_t>(Integer(row[4]));
        if (const auto* moment = std::get_if<database::DateTime>(&row[5])) product.data = *moment;
        products.push_back(std::move(product));
    }
    return products;
}
