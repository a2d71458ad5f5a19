/*
 * Draws random bytes from the kernel, as hex text or as a number, and compares secrets. If the
 * kernel gives none, an exception is thrown and no value is returned.
 */
#include "webform/Random.h"

#include <sys/random.h>

#include <stdexcept>
#include <vector>

namespace webform {

namespace {
void Fill(unsigned char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those
        // already filled.
        const ssize_t got = getrandom(buffer + filled, size - filled, 0);
        if (got < 0) throw std::runtime_error("Fonte de números aleatórios indisponível");
        filled += static_cast<std::size_t>(got);
    }
}
}  // namespace

std::string RandomHex(std::size_t bytes) {
    static const char* digits = "0123456789abcdef";
    std::vector<unsigned char> buffer(bytes);
    Fill(buffer.data(), bytes);
    std::string hex;
    hex.reserve(bytes * 2);
    // Two digits per byte, high half first: 0xA7 gives "a7", and 16 bytes give 32 characters.
    for (unsigned char b : buffer) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::uint64_t RandomNumber() {
    std::uint64_t value = 0;
    Fill(reinterpret_cast<unsigned char*>(&value), sizeof value);
    return value;
}

bool SameSecret(std::string_view a, std::string_view b) {
    // Two empty strings do not match, so an unset secret never equals another.
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char difference = 0;
    // Goes through all bytes without stopping at a difference, so the time taken does not tell
    // where the first one lies.
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace webform
