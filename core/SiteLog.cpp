#include "core/SiteLog.h"

#include "common/Log.h"
#include "webform/Session.h"

namespace site {

namespace {

const char* const kSource = "site";

std::string InSession(const std::string& text) {
    const webform::Session* session = webform::Session::CurrentOrNull();
    return session ? session->LogName() + ": " + text : text;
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
