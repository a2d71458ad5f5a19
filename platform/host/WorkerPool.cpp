/*
 * Runs posted tasks on a set of threads that can grow while all of them are held. TryPost appends
 * to tasks_ and Work takes from its front, so tasks start in the order they came. mutex_ guards
 * the queue, the counters and the flags; a worker lets go of it while its task runs, so posting
 * never waits for a task to end.
 */
#include "platform/host/WorkerPool.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>

#include <utility>

namespace host {

void ScheduleAsBatchThread() {
    const sched_param parameters{};
    // Without it the host only switches more often.
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
}

// The limit is never below the starting count: 4 threads with maxThreads left at 0 gives a limit
// of 4, a pool that does not grow.
WorkerPool::WorkerPool(unsigned threads, std::size_t queueLimit, unsigned maxThreads)
    : queueLimit_(queueLimit), maxThreads_(std::max(threads, maxThreads)) {
    threads_.reserve(threads);
    for (unsigned index = 0; index < threads; ++index) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    Stop();
}

bool WorkerPool::TryPost(std::function<void()> task) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || tasks_.size() >= queueLimit_) return false;
        tasks_.push_back({Clock::now(), std::move(task)});
        wake = idle_ > 0 && !wakePending_;
        wakePending_ = wakePending_ || wake;
    }
    if (wake) wake_.notify_one();
    return true;
}

unsigned WorkerPool::GrowIfStalled(Clock::duration patience) {
    const std::lock_guard lock(mutex_);
    if (stopping_ || idle_ > 0) return 0;
    const auto waitedTooLong = Clock::now() - patience;
    unsigned started = 0;
    // The oldest task comes first, so the first one young enough ends the search. With a patience
    // of 100 ms and waits of 300, 150 and 20 ms, two threads start.
    for (const Task& task : tasks_) {
        if (task.queued > waitedTooLong || threads_.size() >= maxThreads_) break;
        threads_.emplace_back([this] { Work(); });
        ++started;
    }
    return started;
}

unsigned WorkerPool::Threads() {
    const std::lock_guard lock(mutex_);
    return static_cast<unsigned>(threads_.size());
}

std::size_t WorkerPool::Queued() {
    const std::lock_guard lock(mutex_);
    return tasks_.size();
}

void WorkerPool::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // No thread is added once stopping_ is set.
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

bool WorkerPool::StopWithin(Clock::duration patience) {
    std::deque<Task> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    wake_.notify_all();
    // Outside the lock: a task's end may release what it held.
    dropped.clear();
    {
        std::unique_lock lock(mutex_);
        // With stopping_ set and the queue emptied, running_ can only fall, so zero means that no
        // task will run again.
        if (!finished_.wait_for(lock, patience, [this] { return running_ == 0; })) return false;
    }
    Stop();
    return true;
}

void WorkerPool::Work() {
    ScheduleAsBatchThread();
    std::unique_lock lock(mutex_);
    while (true) {
        while (tasks_.empty() && !stopping_) {
            ++idle_;
            wake_.wait(lock);
            --idle_;
            wakePending_ = false;
        }
        if (tasks_.empty()) return;
        std::function<void()> task = std::move(tasks_.front().run);
        tasks_.pop_front();
        // One woken thread at a time: it wakes the next only when work is left
        // over, so that a burst of short requests costs one switch, not one each.
        if (!tasks_.empty() && idle_ > 0 && !wakePending_) {
            wakePending_ = true;
            wake_.notify_one();
        }
        ++running_;
        lock.unlock();
        task();
        // Destroys what the task captured while it still counts as running and the lock is free.
        task = nullptr;
        lock.lock();
        if (--running_ == 0) finished_.notify_all();
    }
}

}  // namespace host
