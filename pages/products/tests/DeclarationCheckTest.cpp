/*
 * Checks which requirements pend for given answers and a level, and how the declaration page words
 * them. A table of cases runs through the real check and the page's own line formatting, so a
 * change in either one shows up here.
 */
#include <gtest/gtest.h>

#include "pages/products/TfmDeclaracao.h"
#include "services/DeclarationCheck.h"

namespace {

using declaration_check::Resposta;

/// The lines the declaration page shows of what pends.
std::vector<std::string> Pendencias(const std::vector<Resposta>& respostas, const std::string& nivel) {
    // Keeps the order in which the check returns its results, which one of the cases relies on.
    std::vector<std::string> lines;
    for (const auto& pendencia : declaration_check::Pendencias(respostas, nivel))
        lines.push_back(TfmDeclaracao::LinhaPendente(pendencia));
    return lines;
}

TEST(DeclarationCheckTest, PendingLinesFollowTheRequirementAndTheChosenLevel) {
    // The values are, in order, the answer, the requirement's text, its mandatory flag and its NGS
    // 2 flag. An empty answer and "0" both pend; only "1" meets the requirement here.
    const Resposta mandatoryOpen{"", "Senha", "1", "0"};
    const Resposta mandatoryNo{"0", "Auditoria", "1", ""};
    const Resposta mandatoryMet{"1", "Backup", "1", "0"};
    const Resposta levelTwoOpen{"", "Certificado", "0", "1"};
    // With both flags set, the NGS 2 flag decides: nothing pends at level 1, and at level 2 the
    // line gives the NGS 2 reason.
    const Resposta levelTwoMandatoryOpen{"0", "Assinatura", "1", "1"};
    const Resposta levelTwoMet{"1", "Carimbo", "0", "1"};
    const Resposta optionalOpen{"", "Exportação", "0", "0"};
    // An answer whose question is gone: its requirement columns are empty.
    const Resposta orphan{"", "", "", ""};
    struct Case {
        const char* name;
        std::vector<Resposta> respostas;
        std::string nivel;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no answer rows at all", {}, "1", {}},
        {"mandatory at every level, level 1",
         {mandatoryOpen, mandatoryNo, mandatoryMet},
         "1",
         {"Senha obrigatório<br>", "Auditoria obrigatório<br>"}},
        {"mandatory at every level, level 2", {mandatoryOpen, mandatoryMet}, "2", {"Senha obrigatório<br>"}},
        {"NGS 2 ignored at level 1", {levelTwoOpen, levelTwoMandatoryOpen}, "1", {}},
        {"NGS 2 pends at level 2 whatever OBRIGATORIO",
         {levelTwoOpen, levelTwoMandatoryOpen, levelTwoMet},
         "2",
         {"Certificado obrigatório para NGS2<br>", "Assinatura obrigatório para NGS2<br>"}},
        {"neither mandatory nor NGS 2 never pends", {optionalOpen, orphan}, "2", {}},
        {"no level chosen checks as level 1", {mandatoryOpen, levelTwoOpen}, "0", {"Senha obrigatório<br>"}},
        {"order of the answers kept",
         {levelTwoOpen, mandatoryOpen},
         "2",
         {"Certificado obrigatório para NGS2<br>", "Senha obrigatório<br>"}},
        {"requirement text is escaped",
         {{"", "<script>alert(1)</script> & co", "1", "0"}},
         "1",
         {"&lt;script&gt;alert(1)&lt;/script&gt; &amp; co obrigatório<br>"}},
    };
    // SCOPED_TRACE names the case in a failure message, and EXPECT_EQ lets the remaining cases run
    // after one fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pendencias(c.respostas, c.nivel), c.expected);
    }
}

}  // namespace
