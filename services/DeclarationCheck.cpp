/*
 * Lists the unmet requirements in one pass over the answers; an empty list means none pends.
 */
#include "services/DeclarationCheck.h"

namespace declaration_check {

std::vector<Pendencia> Pendencias(const std::vector<Resposta>& respostas, const std::string& nivel) {
    std::vector<Pendencia> pendencias;
    for (const Resposta& row : respostas) {
        const bool met = row.resposta == "1";
        if (row.ngs2 != "1") {
            if (row.obrigatorio == "1" && !met)
                pendencias.push_back({Pendencia::Kind::Obrigatorio, row.requisito});
        } else if (nivel == "2" && !met) {
            // At level "2" an NGS 2 row pends even if obrigatorio is not "1".
            pendencias.push_back({Pendencia::Kind::ObrigatorioNgs2, row.requisito});
        }
    }
    return pendencias;
}

}  // namespace declaration_check
