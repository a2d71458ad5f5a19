#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/Declarations.h"
#include "data/Products.h"
#include "database/Executor.h"
#include "services/DeclarationCheck.h"

/// A declaration as it was concluded: what the printed declaration, the public list and the public
/// verification show, whatever the product and its answers become later; and where it stands now.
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

/// The record of a declaration of the product as it is now, with these answers, at that level.
Declaracao Registro(std::int32_t produto, const ProductNow& agora,
                    const std::vector<declaration_check::Resposta>& respostas, const std::string& nivel);

/// Whether the product's current answers differ from those the record declared.
bool RespostasMudaram(const Declaracao& declaracao, const std::vector<declaration_check::Resposta>& atuais);
/// Whether the product or its company now differ from what the record declared of them.
bool DadosMudaram(const Declaracao& declaracao, const ProductNow& agora);

/// A level as the declaration names it: "NGS 1", "NGS 2", or "não escolhido".
std::string NomeDoNivel(const std::string& nivel);

/// Where a declaration stands.
enum class Situacao {
    /// The product's current declaration, its publication authorised by the secretariat.
    Autorizada,
    /// The product's current declaration, not reviewed by the secretariat yet.
    AguardandoAnalise,
    /// The product's current declaration, its publication withdrawn by the secretariat.
    PublicacaoRetirada,
    /// A later conclusion of the same product declared it again, with another number.
    Substituida,
    /// A later conclusion of the same product found pending requirements.
    Suspensa,
    /// The product is no longer registered.
    ProdutoExcluido,
};
struct Estado {
    Situacao situacao = Situacao::AguardandoAnalise;
    /// The declaration that replaced it (Substituida).
    std::int32_t substitutaNumero = 0;
};
/// Where the declaration stands, by the product as it is now (nothing when deleted) and the number of the
/// product's latest record.
Estado EstadoDe(const Declaracao& declaracao, const std::optional<ProductNow>& produto,
                std::optional<std::int32_t> ultimaDoProduto);
/// The same, read where `on` says. Throws DatabaseError.
Estado EstadoAtual(database::Executor on, const Declaracao& declaracao);

}  // namespace declaration_record
