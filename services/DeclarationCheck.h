#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/Query.h"

/// The check of a product's questionnaire before its declaration of
/// conformity: which requirements that apply at the chosen level are not met.
namespace declaration_check {

/// One answer of the product with its requirement, as text.
struct Resposta {
    std::string resposta;
    std::string requisito;
    std::string obrigatorio;
    std::string ngs2;
    std::int32_t questao = 0;
};

/// The pending lines (HTML, the requirement's text escaped), in the order of
/// the answers: a mandatory requirement of every level not met, and at level
/// "2" a requirement of NGS 2 not met.
std::vector<std::string> Pendencias(const std::vector<Resposta>& respostas, const std::string& nivel);

/// The product's answers with their requirements, in the order of the
/// requirements, read with query (its text is replaced).
std::vector<Resposta> RespostasDoProduto(database::Query& query, std::int32_t produto);

/// The header shown above the pending lines.
inline const char* const kCabecalho = "<b>O questionário apresenta as seguintes pendências:</b><br>";

}  // namespace declaration_check
