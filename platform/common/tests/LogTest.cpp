#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/Log.h"

namespace {

/// Logs from its destructor, as a session ended by a static's end at exit does.
struct LogsWhenDestroyed {
    ~LogsWhenDestroyed() {
        platform::log::SetThreadContext("sessão 0123456789abcdef encerrada com o encerramento do site");
        platform::log::Info("teste", platform::log::ThreadContext());
    }
};

// Fails under the sanitizers when the context is used after the thread destroyed it.
TEST(LogThreadContextTest, IsSafeToUseFromADestructorThatOutlivesIt) {
    std::thread([] {
        // Made before the log's context, so destroyed after it at the thread's end.
        thread_local LogsWhenDestroyed late;
        (void)late;
        // Longer than a string keeps in itself, so that its text is on the heap.
        const std::string context = "sessão 0123456789abcdef, página TFmPrincipal";
        platform::log::SetThreadContext(context);
        EXPECT_EQ(platform::log::ThreadContext(), context);
    }).join();
}

}  // namespace
