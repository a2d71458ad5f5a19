#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform::log {

enum class Level { Info, Warning, Error };

/// Writes one line for an operator: local time with milliseconds and offset, the level, the source and
/// the text ("2026-12-24T10:15:03.123-03:00 INFO  webhost: Site em http://127.0.0.1:8080/"). Line breaks
/// and other control characters of the text become blanks, so one event is always one line. Lines go to
/// standard error in a single write each (the host points standard error at its log file). Thread-safe;
/// never throws.
void Write(Level level, std::string_view source, std::string_view text);

inline void Info(std::string_view source, std::string_view text) { Write(Level::Info, source, text); }
inline void Warning(std::string_view source, std::string_view text) { Write(Level::Warning, source, text); }
inline void Error(std::string_view source, std::string_view text) { Write(Level::Error, source, text); }

/// A secret (session id, token) cut to its first characters and "…": enough to match the lines of one
/// session, useless to whoever reads the log.
std::string Abbreviated(std::string_view secret);

/// What the lines a thread writes are about while it serves one (the session of a request, abbreviated);
/// empty for none. The web framework sets it for each request; the site's own lines carry it.
void SetThreadContext(std::string context);
const std::string& ThreadContext();

/// Where the lines go instead of standard error (tests read them); an empty function restores standard
/// error. Returns the sink that was in place.
using Sink = std::function<void(const std::string& line)>;
Sink SetSink(Sink sink);

}  // namespace platform::log
