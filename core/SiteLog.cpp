#include "core/SiteLog.h"

#include "common/Log.h"

namespace site {

namespace {

const char* const kSource = "site";

// The session the thread serves, as the web framework named it for this request.
std::string InSession(const std::string& text) {
    const std::string& context = platform::log::ThreadContext();
    return context.empty() ? text : context + ": " + text;
}

}  // namespace

void LogInfo(const std::string& text) {
    platform::log::Info(kSource, InSession(text));
}

void LogWarning(const std::string& text) {
    platform::log::Warning(kSource, InSession(text));
}

void LogError(const std::string& text) {
    platform::log::Error(kSource, InSession(text));
}

}  // namespace site
