#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/DateTime.h"
#include "database/Executor.h"

/// The records of declarations as they were concluded (CERT_DECLARACOES): what the printed declaration
/// and the public verification show, whatever the product's answers become later. Each throws
/// DatabaseError.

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
};

/// Stores the record as it is (its fingerprint computed already).
void InsertDeclaration(database::Executor on, const Declaracao& declaracao);
/// The record of that number, if any.
std::optional<Declaracao> DeclarationByNumber(database::Executor on, std::int32_t numero);
/// The product's latest record, if any.
std::optional<Declaracao> LatestDeclarationOf(database::Executor on, std::int32_t produto);
