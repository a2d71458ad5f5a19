#include "platform/host/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {
namespace {

using namespace std::chrono_literals;

/// Opens once count threads have arrived; each arrival waits for that.
class Gate {
  public:
    explicit Gate(int count) : left_(count) {}
    bool ArriveAndWait() {
        std::unique_lock lock(mutex_);
        if (--left_ <= 0) opened_.notify_all();
        return opened_.wait_for(lock, 10s, [this] { return left_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int left_;
};

TEST(WorkerPoolTest, ABurstOfBlockingTasksRunsOnEveryThreadAtOnce) {
    // Threads are woken one by one: a pool that stopped waking would leave
    // the gate shut and the tasks stuck.
    constexpr int kThreads = 8;
    WorkerPool pool(kThreads, 100);
    Gate gate(kThreads);
    std::atomic<int> passed{0};
    for (int index = 0; index < kThreads; ++index)
        ASSERT_TRUE(pool.TryPost([&] { passed += gate.ArriveAndWait() ? 1 : 0; }));
    pool.Stop();
    EXPECT_EQ(passed, kThreads);
}

TEST(WorkerPoolTest, FullQueueRefusesAndStopRunsWhatWasQueued) {
    WorkerPool pool(1, 2);
    Gate started(2);
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    ASSERT_TRUE(pool.TryPost([&] {
        started.ArriveAndWait();
        while (!release) std::this_thread::sleep_for(1ms);
        ++ran;
    }));
    started.ArriveAndWait();  // The one thread is taken.
    EXPECT_TRUE(pool.TryPost([&] { ++ran; }));
    EXPECT_TRUE(pool.TryPost([&] { ++ran; }));
    EXPECT_FALSE(pool.TryPost([&] { ++ran; })) << "a third task waited beyond the queue";
    release = true;
    pool.Stop();
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(pool.TryPost([&] { ++ran; })) << "a stopped pool took a task";
}

TEST(WorkerPoolTest, ATaskWaitingBehindBlockedThreadsGetsAThreadOfItsOwnWithinTheLimit) {
    WorkerPool pool(2, 100, 3);
    std::atomic<bool> release{false};
    Gate blocked(3);
    for (int index = 0; index < 2; ++index)
        ASSERT_TRUE(pool.TryPost([&] {
            blocked.ArriveAndWait();
            while (!release) std::this_thread::sleep_for(1ms);
        }));
    std::atomic<int> quick{0};
    ASSERT_TRUE(pool.TryPost([&] { ++quick; }));
    ASSERT_TRUE(pool.TryPost([&] { ++quick; }));
    // Nothing is started while a task has waited less than the patience.
    EXPECT_EQ(pool.GrowIfStalled(10s), 0u);
    std::this_thread::sleep_for(20ms);
    // One more thread, the limit: it runs both quick tasks while the two first still block.
    EXPECT_EQ(pool.GrowIfStalled(10ms), 1u);
    for (int i = 0; i < 1000 && quick < 2; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(quick, 2);
    EXPECT_EQ(pool.Threads(), 3u);
    EXPECT_EQ(pool.GrowIfStalled(0ms), 0u);
    release = true;
    blocked.ArriveAndWait();
    pool.Stop();
}

}  // namespace
}  // namespace host
