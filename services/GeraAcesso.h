#pragma once

#include <cstdint>
#include <string>

/// Factors of the access-token scheme: time, date and user pieces.
inline constexpr std::int64_t kFatorTempo = 3;
inline constexpr std::int64_t kFatorData = 7;
inline constexpr std::int64_t kFatorUsuario = 11;

/// Replaces the user's access token for the questionnaire service and
/// returns it, or "false" when that fails. Never throws.
std::string GeraAcesso(const std::string& ip, std::int32_t usuario);
