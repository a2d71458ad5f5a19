#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "database/Executor.h"

/// The access tokens of the questionnaire service (CERT_ACESSOS): at most one per user. Each throws
/// DatabaseError.

/// Deletes every token of the user.
void DeleteAccessTokens(database::Executor on, std::int32_t usuario);
/// Stores the user's token; `moment` is the local date and time as month/day/year text with a 24-hour
/// clock ("02/19/2004 14:05:09"), read by the database as a timestamp.
void InsertAccessToken(database::Executor on, const std::string& token, const std::string& ip,
                       std::int32_t usuario, const std::string& moment);
/// The user's token while it is younger than `validity`.
std::optional<std::string> LiveAccessToken(database::Executor on, std::int32_t usuario,
                                           std::chrono::minutes validity);

/// What a valid token opens of the product's questionnaire.
struct QuestionnaireAccess {
    std::string company;
    std::string productName;
    std::string level;
};
/// The access the token gives to the product: a token younger than `validity`, of the company that owns
/// the product or of a staff account of this system and company.
std::optional<QuestionnaireAccess> FindQuestionnaireAccess(database::Executor on, std::int32_t produto,
                                                           const std::string& token,
                                                           std::chrono::minutes validity);
