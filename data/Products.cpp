/*
 * Reads products and their companies through the Executor the caller passes. FindProduct picks the
 * seven descriptive columns as one block and ProductAndCompanyOf maps that block by position, so a
 * select list that feeds it and the field order of ProductAndCompany have to change together.
 */
#include "data/Products.h"

#include "data/RowValues.h"

using namespace row_values;

std::int32_t NextDeclarationNumber(database::Executor on) {
    return static_cast<std::int32_t>(
        Integer(on.Execute("Select NUMERO as declaracao from CERT_SP_NUM_DECLARACAO").Rows.at(0).at(0)));
}

ProductAndCompany ProductAndCompanyOf(const std::vector<database::Value>& row, std::size_t first) {
    return {Trimmed(row.at(first)),     Trimmed(row.at(first + 1)), Trimmed(row.at(first + 2)),
            Trimmed(row.at(first + 3)), Trimmed(row.at(first + 4)), Trimmed(row.at(first + 5)),
            Trimmed(row.at(first + 6))};
}

std::optional<ProductNow> FindProduct(database::Executor on, std::int32_t produto) {
    const auto result = on.Execute(
        "select P.EMPRESA, E.RAZAO_SOCIAL, E.CNPJ, E.CIDADE, E.UF, P.NOME, P.VERSAO, P.AMBIENTE, P.STATUS, "
        "P.AUTORIZADO1, P.NUM_DECLARACAO from CERT_PRODUTOS P left join CERT_EMPRESAS E on E.CODIGO = "
        "P.EMPRESA where P.CODIGO = ?",
        {std::int64_t{produto}});
    if (result.Rows.empty()) return std::nullopt;
    const auto& row = result.Rows.front();
    ProductNow product;
    product.empresa = static_cast<std::int32_t>(Integer(row[0]));
    // The block starts after EMPRESA: row[1] is RAZAO_SOCIAL and row[7] AMBIENTE, which leaves
    // STATUS at row[8]. The left join gives NULLs for a missing company, read as empty texts.
    product.dados = ProductAndCompanyOf(row, 1);
    product.status = Trimmed(row[8]);
    product.autorizado = Trimmed(row[9]) == "1";
    // Integer would turn NULL into 0, so the optional is left empty instead.
    if (!database::IsNull(row[10])) product.numero = static_cast<std::int32_t>(Integer(row[10]));
    return product;
}

// The owner's account is the USUARIOS row whose CODIGO equals the product's EMPRESA.
std::optional<ProductOwnerAccount> FindProductOwnerAccount(database::Executor on, std::int32_t produto) {
    const auto result = on.Execute(
        "select U.NOME, U.EMAIL from CERT_PRODUTOS P join USUARIOS U on U.CODIGO = P.EMPRESA "
        "and U.SISTEMA = ? and U.EMPRESA = ? where P.CODIGO = ?",
        {Sistema(), Empresa(), std::int64_t{produto}});
    if (result.Rows.empty()) return std::nullopt;
    return ProductOwnerAccount{Trimmed(result.Rows.front()[0]), Trimmed(result.Rows.front()[1])};
}
