#pragma once

#include <string>
#include <vector>

#include "data/Questionnaire.h"

/// The check of a product's questionnaire before its declaration of
/// conformity: which requirements that apply at the chosen level are not met.
namespace declaration_check {

using Resposta = ::Resposta;

/// One requirement that pends, and why.
struct Pendencia {
    enum class Kind {
        /// A mandatory requirement of every level, not met.
        Obrigatorio,
        /// A requirement of level NGS 2, not met at that level.
        ObrigatorioNgs2,
    };
    Kind kind;
    std::string requisito;
};

/// The requirements that pend, in the order of the answers: a mandatory requirement of every level not
/// met, and at level "2" a requirement of NGS 2 not met.
std::vector<Pendencia> Pendencias(const std::vector<Resposta>& respostas, const std::string& nivel);

}  // namespace declaration_check
