#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace webform {

/// `bytes` bytes from the operating system's cryptographic source, as hex.
std::string RandomHex(std::size_t bytes);
/// 64 random bits from the same source.
std::uint64_t RandomNumber();
/// Whether two secrets are the same (and not empty), in a time that does not tell where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace webform
