#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/Executor.h"

/// Products (CERT_PRODUTOS) with their companies (CERT_EMPRESAS), as the declaration and the
/// questionnaire service read them. The pages edit products through the data module's datasets. Each
/// throws DatabaseError.

/// The next declaration number: past the highest stored, never handed out twice, also to sessions that
/// ask at the same moment (the database's counter).
std::int32_t NextDeclarationNumber(database::Executor on);

/// A product and its company, as the printed declaration shows them.
struct ProductAndCompany {
    std::string razaoSocial;
    std::string cnpj;
    std::string cidade;
    std::string uf;
    std::string nome;
    std::string versao;
    std::string ambiente;

    bool operator==(const ProductAndCompany&) const = default;
};
/// The seven columns of a row from `first` on, in that order (NULL: empty, padding cut).
ProductAndCompany ProductAndCompanyOf(const std::vector<database::Value>& row, std::size_t first);

/// A product with its company and its place in the certification, as they are now.
struct ProductNow {
    std::int32_t empresa = 0;
    ProductAndCompany dados;
    /// STATUS: empty or "C" registered, "Q" pending requirements, "1" declared.
    std::string status;
    /// AUTORIZADO1 is "1".
    bool autorizado = false;
    /// NUM_DECLARACAO, when it has one.
    std::optional<std::int32_t> numero;
};
/// The product and its company (empty texts when it has none), if the product exists.
std::optional<ProductNow> FindProduct(database::Executor on, std::int32_t produto);

/// The login account of the company that owns the product: its name and e-mail.
struct ProductOwnerAccount {
    std::string nome;
    std::string email;
};
/// The account of the product's company in this system and company, if there is one.
std::optional<ProductOwnerAccount> FindProductOwnerAccount(database::Executor on, std::int32_t produto);
