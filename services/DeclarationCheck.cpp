#include "services/DeclarationCheck.h"

#include "webform/Html.h"

namespace declaration_check {

std::vector<std::string> Pendencias(const std::vector<Resposta>& respostas, const std::string& nivel) {
    std::vector<std::string> lines;
    // The lines are HTML; the requirement's text is data.
    for (const Resposta& row : respostas) {
        const bool met = row.resposta == "1";
        if (row.ngs2 != "1") {
            if (row.obrigatorio == "1" && !met)
                lines.push_back(webform::EscapeHtml(row.requisito) + " obrigatório<br>");
        } else if (nivel == "2" && !met) {
            lines.push_back(webform::EscapeHtml(row.requisito) + " obrigatório para NGS2<br>");
        }
    }
    return lines;
}

std::vector<Resposta> RespostasDoProduto(database::Query& query, std::int32_t produto) {
    // Only the product's own answers: those of other products never pend, so reading them would only cost.
    query.Close();
    query.SQL().Clear();
    query.SQL().Add("Select QP.Resposta, Q.REQUISITO, Q.OBRIGATORIO, Q.NGS2, QP.QUESTAO from CERT_QUEST_PRODUTOS QP");
    query.SQL().Add("Left Join CERT_QUESTIONARIO Q on (Q.CODIGO=QP.QUESTAO)");
    query.SQL().Add("where QP.PRODUTO=:PRODUTO order by QP.QUESTAO");
    query.ParamByName("PRODUTO").SetAsInteger(produto);
    query.Open();
    std::vector<Resposta> respostas;
    for (query.First(); !query.Eof(); query.Next()) {
        respostas.push_back(
            {query.FieldByName("RESPOSTA").AsString(), query.FieldByName("REQUISITO").AsString(),
             query.FieldByName("OBRIGATORIO").AsString(), query.FieldByName("NGS2").AsString(),
             static_cast<std::int32_t>(query.FieldByName("QUESTAO").AsInteger())});
    }
    query.Close();
    return respostas;
}

}  // namespace declaration_check
