#pragma once

#include <string>

/// The fixed 8-bit constant of the configuration's password scrambling:
/// the stored text is the real password with this added to each byte.
inline constexpr unsigned char kPasswordScramblingConstant = 7;

/// Adds the constant to every byte: what a deployer writes under `Password`.
inline std::string ScrambleConfiguredPassword(const std::string& password) {
    std::string stored = password;
    for (char& c : stored) c = static_cast<char>(static_cast<unsigned char>(c) + kPasswordScramblingConstant);
    return stored;
}

/// Subtracts the constant from every byte (the inverse of the above).
inline std::string UnscrambleConfiguredPassword(const std::string& stored) {
    std::string password = stored;
    for (char& c : password) c = static_cast<char>(static_cast<unsigned char>(c) - kPasswordScramblingConstant);
    return password;
}
