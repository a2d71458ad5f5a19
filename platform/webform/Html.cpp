/*
 * Escapes text for HTML, JavaScript and URLs, and decodes URL components. The functions work on
 * bytes, not characters: the bytes of a multi-byte UTF-8 character pass through HTML escaping
 * unchanged, while URL encoding writes one %XX for each of them.
 */
#include "webform/Html.h"

#include <array>
#include <cstdio>

namespace webform {

namespace {

// Which characters need a reference: 1 always, 2 only where line breaks are written as references.
constexpr std::array<unsigned char, 256> kSpecial = [] {
    std::array<unsigned char, 256> special{};
    for (const unsigned char c : {'&', '<', '>', '"', '\''}) special[c] = 1;
    special['\n'] = 2;
    return special;
}();

// The default stands for the line break, the only other character kSpecial marks; a new entry
// there needs a case here.
std::string_view Reference(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return "&#10;";
    }
}

}  // namespace

void AppendEscapedHtml(std::string& out, std::string_view text, bool lineBreaks) {
    // Runs of plain characters go in one append each.
    const unsigned char escaped = lineBreaks ? 2 : 1;
    // First byte not yet written. For "a<b" the loop appends "a" and "&lt;" and sets start to 2;
    // the append after the loop adds "b".
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char special = kSpecial[static_cast<unsigned char>(text[i])];
        // A line break has level 2, so while escaped is 1 it counts as plain and stays in the
        // current run.
        if (special == 0 || special > escaped) continue;
        out.append(text.data() + start, i - start);
        const std::string_view reference = Reference(text[i]);
        out.append(reference.data(), reference.size());
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    // Leaves an eighth for references, 900 bytes for a text of 800; a longer result just makes the
    // string grow.
    out.reserve(text.size() + text.size() / 8);
    AppendEscapedHtml(out, text);
    return out;
}

std::string JsString(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters
    // below 0x20.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // U+2028 and U+2029 end a line in older JavaScript parsers.
    for (std::size_t at = 0; (at = out.find("\xE2\x80\xA8", at)) != std::string::npos;) out.replace(at, 3, "\\u2028");
    for (std::size_t at = 0; (at = out.find("\xE2\x80\xA9", at)) != std::string::npos;) out.replace(at, 3, "\\u2029");
    out += '"';
    return out;
}

// A '%' without two hex digits after it is kept as it stands, so "100%" comes out unchanged.
std::string DecodeUrlComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            // "%C3" gives 12 * 16 + 3 = 195, one byte of the result. The two digits are then
            // skipped, and the loop's own step passes the '%'.
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string EncodeUrlComponent(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Everything else is encoded: a blank becomes %20, not '+', and '/' becomes %2F, so a path
        // has to be encoded segment by segment.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace webform
