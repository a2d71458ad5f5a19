#pragma once

#include <cstdint>
#include <string>

namespace webform {

/// `bytes` bytes from the operating system's cryptographic source, as hex.
std::string RandomHex(std::size_t bytes);
/// 64 random bits from the same source.
std::uint64_t RandomNumber();

}  // namespace webform
