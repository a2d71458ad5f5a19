#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/Connection.h"
#include "database/DateTime.h"
#include "services/DeclarationCheck.h"

/// A declaration as it was concluded: what the printed declaration and the
/// public verification show, whatever the product's answers become later.
namespace declaration_record {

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

/// The answers as the record keeps them.
std::string TextoDasRespostas(const std::vector<declaration_check::Resposta>& respostas);
/// The answers back from the record's text.
std::vector<declaration_check::Resposta> RespostasDoTexto(const std::string& texto);
/// The fingerprint of the record's other fields.
std::string Impressao(const Declaracao& declaracao);

/// Stores the record (its fingerprint computed here) in the connection's current transaction. Throws
/// DatabaseError.
void Grava(database::Connection& connection, Declaracao declaracao);
/// The record of that number, if any. Throws DatabaseError.
std::optional<Declaracao> PorNumero(database::Connection& connection, std::int32_t numero);
/// The product's latest record, if any. Throws DatabaseError.
std::optional<Declaracao> UltimaDoProduto(database::Connection& connection, std::int32_t produto);

/// Whether the product's current answers differ from those the record declared.
bool RespostasMudaram(const Declaracao& declaracao, const std::vector<declaration_check::Resposta>& atuais);

}  // namespace declaration_record
