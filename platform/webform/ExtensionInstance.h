#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "extension/extension_interface.h"

namespace webform {

/// What a library's entry points share: the one object that answers its requests, made when the host
/// starts the library and released when it terminates it, while requests already running keep it alive.
template <class T>
class ExtensionInstance {
  public:
    /// GetExtensionVersion: fills version and makes the object once. Never throws; false on failure.
    bool Start(ExtensionVersion* version, const char* description, const std::function<std::shared_ptr<T>()>& make) {
        try {
            if (!version) return false;
            version->interface_version = EXTENSION_INTERFACE_VERSION;
            std::strncpy(version->description, description, sizeof version->description - 1);
            version->description[sizeof version->description - 1] = '\0';
            std::lock_guard lock(mutex_);
            if (!instance_) instance_ = make();
            return instance_ != nullptr;
        } catch (...) {
            return false;
        }
    }

    /// The running object, or null before Start and after Stop.
    std::shared_ptr<T> Running() {
        std::lock_guard lock(mutex_);
        return instance_;
    }

    /// TerminateExtension: lets the object go; stop runs on it first. Never throws; false on failure.
    bool Stop(const std::function<void(T&)>& stop = {}) {
        try {
            std::shared_ptr<T> stopping;
            {
                std::lock_guard lock(mutex_);
                stopping.swap(instance_);
            }
            if (stopping && stop) stop(*stopping);
            return true;
        } catch (...) {
            return false;
        }
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

}  // namespace webform
