/*
 * Reads, creates and updates the answer rows that tie a product to the requirements, each call
 * being one statement on the caller's Executor.
 */
#include "data/Questionnaire.h"

#include "data/RowValues.h"

using namespace row_values;

std::vector<Resposta> ProductAnswers(database::Executor on, std::int32_t produto) {
    // The left join keeps an answer whose requirement row is gone; its requirement texts then come
    // back empty.
    const auto result = on.Execute(
        "Select QP.Resposta, Q.REQUISITO, Q.OBRIGATORIO, Q.NGS2, QP.QUESTAO from CERT_QUEST_PRODUTOS QP\n"
        "Left Join CERT_QUESTIONARIO Q on (Q.CODIGO=QP.QUESTAO)\n"
        "where QP.PRODUTO=? order by QP.QUESTAO",
        {std::int64_t{produto}});
    std::vector<Resposta> respostas;
    for (const auto& row : result.Rows)
        respostas.push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]),
                             static_cast<std::int32_t>(Integer(row[4]))});
    return respostas;
}

// One row is enough to know, so the query stops at the first.
bool HasQuestionnaire(database::Executor on, std::int32_t produto) {
    return !on.Execute("Select Produto from CERT_QUEST_PRODUTOS where Produto=? rows 1",
                       {std::int64_t{produto}})
                .Rows.empty();
}

void CreateQuestionnaire(database::Executor on, std::int32_t produto) {
    on.Execute("execute procedure GERA_QUESTIONARIO(?)", {std::int64_t{produto}});
}

bool StoreAnswer(database::Executor on, std::int32_t produto, std::int32_t questao,
                 const std::string& resposta) {
    // The update never inserts, so a questionnaire without that requirement affects 0 rows and
    // gives false. Storing the same text again still matches the row and counts as 1.
    return on.Execute("update CERT_QUEST_PRODUTOS set RESPOSTA = ? where PRODUTO = ? and QUESTAO = ?",
                      {resposta, std::int64_t{produto}, std::int64_t{questao}})
               .RowsAffected == 1;
}
