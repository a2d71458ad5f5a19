#pragma once

#include <string>
#include <vector>

#include "data/Declarations.h"
#include "database/Executor.h"
#include "services/DeclarationCheck.h"

/// A declaration as it was concluded: what the printed declaration and the
/// public verification show, whatever the product's answers become later.
namespace declaration_record {

using Declaracao = ::Declaracao;

/// The answers as the record keeps them.
std::string TextoDasRespostas(const std::vector<declaration_check::Resposta>& respostas);
/// The answers back from the record's text.
std::vector<declaration_check::Resposta> RespostasDoTexto(const std::string& texto);
/// The fingerprint of the record's other fields.
std::string Impressao(const Declaracao& declaracao);

/// Stores the record, its fingerprint computed here, where `on` says. Throws DatabaseError.
void Grava(database::Executor on, Declaracao declaracao);

/// Whether the product's current answers differ from those the record declared.
bool RespostasMudaram(const Declaracao& declaracao, const std::vector<declaration_check::Resposta>& atuais);

}  // namespace declaration_record
