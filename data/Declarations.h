#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/Products.h"
#include "database/DateTime.h"
#include "database/Executor.h"

/// The records of declarations as they were concluded (CERT_DECLARACOES): everything the printed
/// declaration, the public list and the public verification show, whatever the product, its company or
/// its answers become later. Each throws DatabaseError.

struct Declaracao {
    std::int32_t numero = 0;
    std::int32_t produto = 0;
    std::string autenticacao;
    database::DateTime data;
    std::string nivel;
    /// One line per requirement: code, answer, mandatory, NGS 2 and text, tab-separated.
    std::string respostas;
    /// SHA-256 over the whole record, in lower-case hexadecimal.
    std::string impressao;
    /// The product and its company as they were declared.
    ProductAndCompany declarado;
    /// What the secretariat last did with the publication: nothing yet, authorised or withdrawn.
    std::optional<bool> publicacaoAutorizada;
    /// A record made before it held the company and the product: they were filled in afterwards from the
    /// rows of that moment, and its fingerprint covers only the rest.
    bool completadaDepois = false;
};

/// Stores the record as it is (its fingerprint computed already).
void InsertDeclaration(database::Executor on, const Declaracao& declaracao);
/// The record of that number, if any.
std::optional<Declaracao> DeclarationByNumber(database::Executor on, std::int32_t numero);
/// The number of the product's latest record, if it has any.
std::optional<std::int32_t> LatestDeclarationNumberOf(database::Executor on, std::int32_t produto);
/// Notes the secretariat's decision on the publication of the declaration, now.
void SetDeclarationPublication(database::Executor on, std::int32_t numero, bool autorizada);

/// One line of the public list: a declaration whose product still stands by it and whose publication the
/// secretariat authorised, as it was declared.
struct ListedDeclaration {
    std::string razaoSocial;
    std::string nome;
    std::string versao;
    std::string nivel;
    std::int32_t numero = 0;
    std::string autenticacao;
    database::DateTime data;
};
/// How many lines the list has; only those whose declared company or product name contains `search` when
/// it is not empty. Both throw site::InvalidSearch for a search no name can contain (longer than the
/// longest, or with a character the database cannot hold).
std::int64_t CountListedDeclarations(database::Executor on, const std::string& search);
/// The lines first to last (1-based, inclusive) of the list, by company and product name; every line
/// without a range.
std::vector<ListedDeclaration> ListedDeclarations(
    database::Executor on, const std::string& search,
    std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt);

/// The companies whose lines ListedDeclarationsOf reads, by the company's name as declared: those without
/// one, those of one name, those of any name, or those whose name comes after one in the list's order.
struct ListedCompanies {
    enum class Kind { Unnamed, Named, AnyNamed, After };
    Kind kind = Kind::AnyNamed;
    std::string name;
};
/// The lines of those companies in the list's order (with the search as ListedDeclarations), first to
/// last (1-based, inclusive) of them. Read along the list's index from where the companies begin, so a
/// list read a part at a time costs no more than read at once.
std::vector<ListedDeclaration> ListedDeclarationsOf(database::Executor on, const std::string& search,
                                                    const ListedCompanies& companies,
                                                    std::pair<std::int64_t, std::int64_t> range);

/// The declared products whose current declaration's publication the secretariat withdrew.
std::vector<std::int32_t> ProductsWithdrawn(database::Executor on);
