/*
 * Prepares a library's files once, with their header fields already written out, so that an answer
 * needs little more than a lookup. The constructor fills the table, and Find returns a pointer
 * into it that lasts no longer than the table. NotModified then decides between 304 and 200, and
 * Head puts the prepared fields together with those that change per answer. The body is not part
 * of what Head returns.
 */
#include "platform/host/StaticFiles.h"

#include <fmt/format.h>
#include <boost/beast/core/string.hpp>

#include <cstdint>

#include "common/Log.h"
#include "common/SecurityHeaders.h"
#include "platform/host/HttpAnswer.h"
#include "platform/host/HttpDate.h"

namespace host {
namespace {

// Browsers keep the files and ask before each use whether they changed (see the class).
constexpr std::string_view kCacheControl = "no-cache";

std::string ContentHash(std::string_view bytes) {
    // FNV-1a: the tag only tells builds apart, it guards nothing.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // The quotes belong to the tag, as it is compared with what clients send, quotes included.
    // Zero padding keeps it at 16 digits.
    return fmt::format("\"{:016x}\"", hash);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

/// Whether a list of entity tags ("*", or tags with or without W/) names etag.
bool ListNames(std::string_view list, std::string_view etag) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        // For the list W/"a", "b" the first round compares "a" and the second "b". A tag made here
        // holds hex digits only, so splitting at commas cannot break it.
        std::string_view tag = Trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (tag == "*") return true;
        if (tag.starts_with("W/")) tag.remove_prefix(2);
        if (tag == etag) return true;
    }
    return false;
}

}  // namespace

StaticFiles::StaticFiles(const ExtensionLibrary& library, const std::string& urlBase, bool behindHttps) {
    // These fields are the same for each file and for both kinds of answer, so they are put
    // together once.
    std::string common = fmt::format("Last-Modified: {}\r\nCache-Control: {}\r\n",
                                     FormatHttpDate(library.Modified()), kCacheControl);
    common += "Content-Security-Policy: " + platform::ContentSecurityPolicy("") + "\r\n";
    for (const auto& [name, value] : platform::kSecurityHeaders)
        common += fmt::format("{}: {}\r\n", name, value);
    if (behindHttps)
        common += fmt::format("Strict-Transport-Security: {}\r\n", platform::kStrictTransportSecurity);

    // Filled on the side and taken over only when the listing succeeds, so a listing that breaks
    // off halfway leaves no partial set of files.
    std::map<std::string, File, std::less<>> files;
    const bool listed = library.ListResources([&](const ExtensionResource& resource) {
        File file;
        file.body.assign(resource.bytes, resource.length);
        file.etag = ContentHash(file.body);
        file.modified = library.Modified();
        file.notModifiedFields = "ETag: " + file.etag + "\r\n" + common;
        file.fields = fmt::format("Content-Type: {}\r\n", resource.content_type) + file.notModifiedFields;
        // If a name is listed twice, the later file replaces the earlier one.
        files[resource.name] = std::move(file);
    });
    if (listed) {
        files_ = std::move(files);
    } else if (library.OffersResources()) {
        platform::log::Warning("webhost",
                               fmt::format("{}: a lista de recursos falhou; a biblioteca os serve ela mesma",
                                           urlBase.empty() ? "/" : urlBase));
    }
}

const StaticFiles::File* StaticFiles::Find(const std::string& name) const {
    const auto found = files_.find(name);
    return found == files_.end() ? nullptr : &found->second;
}

bool StaticFiles::NotModified(const File& file, const ReceivedRequest& request) {
    bool hasTags = false;
    // Goes through the headers itself because Header() returns just the first, while a client may
    // spread its tags over several If-None-Match lines.
    for (const auto& [name, value] : request.headers) {
        if (!boost::beast::iequals(name, "If-None-Match")) continue;
        hasTags = true;
        if (ListNames(value, file.etag)) return true;
    }
    // Tags that were sent but did not match settle it: the date is not consulted, even if it would
    // have allowed a 304.
    if (hasTags) return false;
    const std::string& since = request.Header("If-Modified-Since");
    if (since.empty()) return false;
    const auto time = ParseHttpDate(Trimmed(since));
    // A date that cannot be read means a full answer. For a file of time 100, a client date of 100
    // gives 304 and one of 99 gives 200.
    return time && file.modified <= *time;
}

std::string StaticFiles::Head(const File& file, bool notModified, bool close, bool http10KeepAlive) {
    std::string head;
    head.reserve(file.fields.size() + 128);
    head += notModified ? "HTTP/1.1 304 Not Modified\r\nDate: " : "HTTP/1.1 200 OK\r\nDate: ";
    head += CurrentHttpDate();
    head += "\r\n";
    head += notModified ? file.notModifiedFields : file.fields;
    // Only a 200 is followed by a body, so only it states a length.
    if (!notModified) head += fmt::format("Content-Length: {}\r\n", file.body.size());
    EndHead(head, close, http10KeepAlive);
    return head;
}

}  // namespace host
