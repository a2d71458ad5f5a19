#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/DateTime.h"
#include "database/Executor.h"

/// Products (CERT_PRODUTOS) with their companies (CERT_EMPRESAS), as the declaration and the
/// questionnaire service read them. The pages edit products through the data module's datasets. Each
/// throws DatabaseError.

/// The next declaration number: past the highest stored, never handed out twice, also to sessions that
/// ask at the same moment (the database's counter).
std::int32_t NextDeclarationNumber(database::Executor on);

/// What the printable declaration shows of a declared product and its company.
struct DeclaredProduct {
    std::string razaoSocial;
    std::string cnpj;
    std::string cidade;
    std::string uf;
    std::string nome;
    std::string versao;
    std::string ambiente;
};
/// The product and its company, when the product is declared (STATUS "1").
std::optional<DeclaredProduct> FindDeclaredProduct(database::Executor on, std::int32_t produto);

/// The product and its company when it is still declared with that number and code.
std::optional<DeclaredProduct> FindProductDeclaredAs(database::Executor on, std::int32_t produto,
                                                     std::int32_t numero, const std::string& autenticacao);

/// One line of the public list.
struct ListedProduct {
    std::string razaoSocial;
    std::string nome;
    std::string versao;
    std::string nivel;
    std::optional<std::int32_t> numero;
    std::optional<database::DateTime> data;
};
/// Products declared and authorised by the secretariat, by company and name; only those whose company or
/// name contains `search` when it is not empty.
std::int64_t CountListedProducts(database::Executor on, const std::string& search);
/// The lines first to last (1-based, inclusive) of the list; every line without a range.
std::vector<ListedProduct> ListedProducts(
    database::Executor on, const std::string& search,
    std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt);
