#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// Factors of the access-token scheme: time, date and user pieces.
inline constexpr std::int64_t kFatorTempo = 3;
inline constexpr std::int64_t kFatorData = 7;
inline constexpr std::int64_t kFatorUsuario = 11;

/// The token's time piece for a moment given in milliseconds since midnight: up to ten digits of the
/// day's fraction after the separator, cut there (never rounded), as an integer, times kFatorTempo.
std::int64_t TokenTimePiece(std::int64_t millisecondsOfDay);

/// Replaces the user's access token for the questionnaire service and returns it; nothing when that fails,
/// which leaves the user without a token (the cause goes to the log). Never throws.
std::optional<std::string> NovoAcesso(const std::string& ip, std::int32_t usuario);

/// The same as its callers know it: the token, or the text "false" when it fails (which they show). Never
/// throws.
std::string GeraAcesso(const std::string& ip, std::int32_t usuario);
