/*
 * Builds one line per event from the time, level, source and text, then hands it to the installed
 * sink or, without one, to standard error. One mutex guards both the sink and the output, so lines
 * of different threads don't mix. The context is kept per thread and needs no lock; Write does not
 * add it to the line.
 */
#include "common/Log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform::log {

namespace {

constexpr std::size_t kVisibleSecretCharacters = 6;

// A local static is built on first use, so code that logs during static initialisation finds the
// mutex ready.
std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

// Destructors run at a thread's end (a session a static ends at exit, say) may log after the
// thread's own strings are gone: once the context is gone, it reads as empty and is set no more.
thread_local bool threadContextGone = false;
// The flag sits outside the holder because a plain bool needs no destructor and can still be read
// after the string is gone.
struct ThreadContextHolder {
    std::string text;
    ~ThreadContextHolder() { threadContextGone = true; }
};
thread_local ThreadContextHolder threadContext;

// Callers hold SinkMutex() while they use the reference.
Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

// Each name is five characters wide, which keeps the sources of all lines in one column.
std::string_view LevelName(Level level) {
    switch (level) {
        case Level::Info:
            return "INFO ";
        case Level::Warning:
            return "AVISO";
        case Level::Error:
            return "ERRO ";
    }
    return "?    ";
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char moment[32];
    std::strftime(moment, sizeof moment, "%Y-%m-%dT%H:%M:%S", &local);
    char offset[8];
    std::strftime(offset, sizeof offset, "%z", &local);
    char text[64];
    // "%z" gives -0300; the line shows -03:00.
    std::snprintf(text, sizeof text, "%s.%03d%.3s:%.2s", moment, static_cast<int>(milliseconds), offset,
                  offset + 3);
    return text;
}

// The cast matters where char is signed: bytes of UTF-8 letters would be negative, compare below
// the blank and be wiped out.
void AppendOnOneLine(std::string& line, std::string_view text) {
    for (const char c : text) line += static_cast<unsigned char>(c) < ' ' || c == 0x7F ? ' ' : c;
}

void WriteToStandardError(const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (result <= 0) return;
        written += static_cast<std::size_t>(result);
    }
}

}  // namespace

// The sink runs with the mutex held, so it must not call Write or SetSink itself: the mutex is not
// recursive.
void Write(Level level, std::string_view source, std::string_view text) {
    try {
        std::string line = Timestamp();
        line += ' ';
        line += LevelName(level);
        line += ' ';
        AppendOnOneLine(line, source);
        line += ": ";
        AppendOnOneLine(line, text);
        line += '\n';
        std::lock_guard lock(SinkMutex());
        if (CurrentSink())
            CurrentSink()(line);
        else
            WriteToStandardError(line);
    } catch (...) {
        // An operator's log must never take a request down with it.
    }
}

// Six bytes or fewer become asterisks, as cutting would show the secret whole: "abc" gives "***",
// "abcdefgh" gives "abcdef…".
std::string Abbreviated(std::string_view secret) {
    if (secret.size() <= kVisibleSecretCharacters) return std::string(secret.size(), '*');
    return std::string(secret.substr(0, kVisibleSecretCharacters)) + "…";
}

void SetThreadContext(std::string context) {
    if (!threadContextGone) threadContext.text = std::move(context);
}

const std::string& ThreadContext() {
    static const std::string none;
    return threadContextGone ? none : threadContext.text;
}

// Waits for a line being written, so once it returns no thread is still inside the previous sink
// through Write.
Sink SetSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    Sink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

}  // namespace platform::log
