#pragma once

#include <chrono>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

/// Makes the calling thread one that does not preempt the running thread when
/// it is woken. The loop and the workers are both such threads, so that on a
/// busy core a burst of requests goes to the workers, and its answers back to
/// the loop, in batches rather than with two switches each.
void ScheduleAsBatchThread();

/// The threads that call the extension library, which may block on the
/// database or on mail, with a bounded queue of complete requests before them.
/// While every thread is held by a task that blocks, more are started, up to a
/// limit, so that requests that need nothing slow still get a thread.
class WorkerPool {
  public:
    using Clock = std::chrono::steady_clock;

    /// Starts threads threads and may grow to maxThreads; at most queueLimit tasks wait for one.
    WorkerPool(unsigned threads, std::size_t queueLimit, unsigned maxThreads = 0);

    /// Stop(), if not done yet.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// Queues task; false when the queue is full or the pool stopped. A task
    /// must not throw.
    bool TryPost(std::function<void()> task);

    /// Starts a thread for each task that has waited longer than patience while no thread was free, within
    /// the limit. Returns how many were started.
    unsigned GrowIfStalled(Clock::duration patience);

    /// The threads started so far.
    unsigned Threads();

    /// Tasks waiting for a thread.
    std::size_t Queued();

    /// Runs what is queued and running to its end, then joins the threads.
    /// Later posts are refused; later calls do nothing.
    void Stop();

    /// Drops what is queued, lets the running tasks end for up to patience and
    /// joins the threads; false when a task still runs then: its thread goes
    /// on, and Stop() (or the destructor) waits for it. Later posts are refused.
    bool StopWithin(Clock::duration patience);

  private:
    void Work();

    struct Task {
        Clock::time_point queued;
        std::function<void()> run;
    };

    const std::size_t queueLimit_;
    const unsigned maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    unsigned idle_ = 0;
    unsigned running_ = 0;
    /// A thread was woken and has not run yet.
    bool wakePending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace host
