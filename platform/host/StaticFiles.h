#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/ReceivedRequest.h"

namespace host {

/// The files a library serves under "<base>/r/", copied once when the host
/// starts and answered by the host itself on its I/O threads: each answer
/// sends its body from this one copy.
///
/// Their addresses carry no version, so a browser must learn of a new build
/// at once: each file goes out with "Cache-Control: no-cache", which lets the
/// browser keep it but makes it ask again before each use; the question
/// (If-None-Match with the file's ETag, a hash of its bytes, or
/// If-Modified-Since with its Last-Modified, the library file's time) gets a
/// 304 without a body while the file is unchanged.
class StaticFiles {
  public:
    struct File {
        std::string body;
        /// A strong validator: a hash of the bytes, quoted.
        std::string etag;
        std::time_t modified = 0;
        /// The header fields of a 200 and of a 304, each ending in CRLF.
        std::string fields;
        std::string notModifiedFields;
    };

    StaticFiles() = default;

    /// The library's files, from its GetExtensionResources; none when it has
    /// none or the listing failed (a line in the log says so).
    StaticFiles(const ExtensionLibrary& library, const std::string& urlBase, bool behindHttps);

    /// The file of that name ("webform.js"), or null.
    const File* Find(const std::string& name) const;

    std::size_t Count() const { return files_.size(); }

    /// Whether the request's validators show that the client holds the file
    /// as it is: If-None-Match when it has one (weak comparison, "*"),
    /// otherwise If-Modified-Since not before the file's time.
    static bool NotModified(const File& file, const ReceivedRequest& request);

    /// The head of the answer: 304 or 200, the date, the file's fields, the
    /// length of a 200, and the connection's end or its keep-alive for HTTP/1.0.
    static std::string Head(const File& file, bool notModified, bool close, bool http10KeepAlive);

  private:
    std::map<std::string, File, std::less<>> files_;
};

}  // namespace host
