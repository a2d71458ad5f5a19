#pragma once

#include <mutex>
#include <string>

#include "common/Log.h"

namespace platform::log::testing {

/// Every line the operator's log receives while this object lives, instead of standard error.
class CapturedLog {
  public:
    CapturedLog() {
        previous_ = SetSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_ += line;
        });
    }
    ~CapturedLog() { SetSink(std::move(previous_)); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string Text() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool Contains(const std::string& text) { return Text().find(text) != std::string::npos; }

  private:
    Sink previous_;
    std::mutex mutex_;
    std::string lines_;
};

}  // namespace platform::log::testing
