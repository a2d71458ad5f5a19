/*
 * Turns the raw bytes of one connection into a list of answers, or throws at the first byte
 * sequence that breaks the expected form. SplitAnswers cuts off one header at a time and hands its
 * first line to StatusOf and the others to FieldOf, then decides whether a body follows. Both
 * report through Malformed, which quotes the start of the offending bytes, so a failure shows
 * where the stream went wrong.
 */
#include "platform/host/fuzz/AnswerStream.h"

#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace host::fuzz {
namespace {

constexpr std::string_view kVersion = "HTTP/1.1 ";

[[noreturn]] void Malformed(const std::string& what, std::string_view at) {
    throw std::runtime_error(fmt::format("{} at «{}»", what, Quoted(at, 200)));
}

bool IsTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The cast keeps bytes from 0x80 up from counting as negative where char is signed: they pass,
// while control bytes other than tab fail.
bool IsFieldValueCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= ' ' && byte != 0x7F);
}

// Goes by fixed positions: the version takes 9 bytes, so in "HTTP/1.1 503 Busy" the digits are at
// 9 to 11 and the space at 12. The size check comes before that index is read. "HTTP/1.1 200 "
// gets past it but fails for its empty reason.
int StatusOf(std::string_view line) {
    if (!line.starts_with(kVersion) || line.size() < kVersion.size() + 4 || line[kVersion.size() + 3] != ' ')
        Malformed("not a status line", line);
    int status = 0;
    const char* digits = line.data() + kVersion.size();
    const auto [end, error] = std::from_chars(digits, digits + 3, status);
    if (error != std::errc() || end != digits + 3 || status < 100 || status > 599)
        Malformed("not a status code", line);
    const std::string_view reason = line.substr(kVersion.size() + 4);
    if (reason.empty() || !std::all_of(reason.begin(), reason.end(), IsFieldValueCharacter))
        Malformed("no readable reason", line);
    return status;
}

std::pair<std::string, std::string> FieldOf(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) Malformed("not a field", line);
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (!std::all_of(name.begin(), name.end(), IsTokenCharacter)) Malformed("a bad field name", line);
    if (!std::all_of(value.begin(), value.end(), IsFieldValueCharacter)) Malformed("a bad field value", line);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return {std::string(name), std::string(value)};
}

}  // namespace

// Sizes are compared first because strncasecmp with the length of name alone would take
// "Content-Length" for a match of "Content". When a field is repeated, the first one sent wins.
std::string SentAnswer::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return {};
}

std::vector<SentAnswer> SplitAnswers(std::string_view bytes) {
    std::vector<SentAnswer> answers;
    while (!bytes.empty()) {
        if (!answers.empty() && answers.back().closes) Malformed("bytes after an answer that closes", bytes);
        const auto headerEnd = bytes.find("\r\n\r\n");
        if (headerEnd == std::string_view::npos) Malformed("an answer cut short in its header", bytes);
        // Keeps the line end of the last field, so that every line in header ends in CR LF and the
        // find below always succeeds. For "HTTP/1.1 200 OK" and a blank line, headerEnd is 15 and
        // header has 17 bytes.
        const std::string_view header = bytes.substr(0, headerEnd + 2);
        SentAnswer answer;
        std::size_t lineStart = 0;
        std::size_t lengths = 0;
        std::size_t length = 0;
        while (lineStart < header.size()) {
            const auto lineEnd = header.find("\r\n", lineStart);
            const std::string_view line = header.substr(lineStart, lineEnd - lineStart);
            // Lines are cut at CR LF pairs, so a CR or LF still inside one stands alone. The
            // explicit length 3 is needed for the NUL to be part of the set.
            if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
                Malformed("a bare CR, LF or NUL in the header", line);
            if (lineStart == 0) {
                answer.status = StatusOf(line);
            } else {
                auto field = FieldOf(line);
                if (strcasecmp(field.first.c_str(), "Content-Length") == 0) {
                    ++lengths;
                    const auto [end, error] = std::from_chars(
                        field.second.data(), field.second.data() + field.second.size(), length);
                    // The number must take up the whole value: "12 " and "12, 12" stop early, an
                    // empty value or a sign gives an error, and so does a number too large for
                    // size_t.
                    if (error != std::errc() || end != field.second.data() + field.second.size())
                        Malformed("a bad Content-Length", line);
                }
                if (strcasecmp(field.first.c_str(), "Connection") == 0 &&
                    strcasecmp(field.second.c_str(), "close") == 0)
                    answer.closes = true;
                answer.headers.push_back(std::move(field));
            }
            lineStart = lineEnd + 2;
        }
        if (lengths > 1) Malformed("several Content-Length fields", header);
        bytes.remove_prefix(headerEnd + 4);
        const bool interim = answer.status < 200;
        if (interim && (lengths > 0 || answer.closes))
            Malformed("an interim answer with a body or a close", header);
        // A HEAD answer announces the body a GET would get and sends none.
        const bool bodySent = !interim && lengths == 1 && !bytes.starts_with(kVersion) && !bytes.empty();
        if (bodySent) {
            if (bytes.size() < length)
                Malformed(fmt::format("a body cut short ({} bytes of {})", bytes.size(), length), header);
            answer.body = std::string(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

// The limit counts input bytes, not the longer escaped text. A line feed gives its escape and a
// real line break, so a quoted header stays readable line by line. A backslash is escaped too, to
// tell it from the escapes made here.
std::string Quoted(std::string_view bytes, std::size_t limit) {
    std::string quoted;
    for (const char c : bytes.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r')
            quoted += "\\r";
        else if (c == '\n')
            quoted += "\\n\n";
        else if (byte < ' ' || byte == 0x7F || c == '\\')
            quoted += fmt::format("\\x{:02x}", byte);
        else
            quoted += c;
    }
    if (bytes.size() > limit) quoted += fmt::format("… ({} bytes in all)", bytes.size());
    return quoted;
}

}  // namespace host::fuzz
