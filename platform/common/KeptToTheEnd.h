#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

/// An object made with new and never deleted on purpose, because others may use it while the statics of
/// its library or process go. It is no leak: the leak checker is told so, since once a library is
/// unloaded nothing points to it any more.
template <class T>
T* KeptToTheEnd(T* object) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#endif
    return object;
}

}  // namespace platform
