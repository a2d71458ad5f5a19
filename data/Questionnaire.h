#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/Executor.h"

/// A product's questionnaire: its answer rows (CERT_QUEST_PRODUTOS) and the requirements they answer
/// (CERT_QUESTIONARIO). Each throws DatabaseError.

/// One answer of the product with its requirement, as text.
struct Resposta {
    std::string resposta;
    std::string requisito;
    std::string obrigatorio;
    std::string ngs2;
    std::int32_t questao = 0;
};

/// The product's answers with their requirements, in the order of the requirements. Only the product's
/// own: answers of other products never pend, so reading them would only cost.
std::vector<Resposta> ProductAnswers(database::Executor on, std::int32_t produto);

/// Whether the product has its questionnaire rows.
bool HasQuestionnaire(database::Executor on, std::int32_t produto);
/// Makes the product's questionnaire rows (procedure GERA_QUESTIONARIO): those of requirements it lacks.
void CreateQuestionnaire(database::Executor on, std::int32_t produto);

/// Stores the answer to one requirement of the product's questionnaire; false when the product's
/// questionnaire has no such requirement.
bool StoreAnswer(database::Executor on, std::int32_t produto, std::int32_t questao,
                 const std::string& resposta);
