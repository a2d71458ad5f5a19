#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace host {

/// A library's answer in pieces on its way from the worker thread that makes it to the connection's I/O
/// thread that sends it: the head as it is, then each piece of the body as an HTTP/1.1 chunk (or as it
/// is, to a client that reads to the close). At most `bound` bytes wait: the worker waits for a slow
/// client rather than holding the whole answer.
class AnswerPieces {
  public:
    /// wake runs on the worker's thread when the I/O thread should take what waits (it posts there).
    AnswerPieces(bool chunked, std::size_t bound, std::function<void()> wake);

    /// Worker: the head (false once abandoned). withBody false (a HEAD): the pieces are not wanted.
    bool Begin(std::string head, bool withBody);
    /// Worker: the next piece of the body; waits while too much waits. False once abandoned or unwanted.
    bool Add(std::string_view piece);
    /// Worker: the library is done; complete false when it failed before the end (no closing chunk).
    void Finish(bool complete = true);
    /// Whether the answer ended short: the connection must close after what waits.
    bool Broken() const;

    /// I/O thread: takes what waits into bytes (true), or says there is nothing (false) and whether the
    /// answer is complete; when it is not, the next Add or Finish wakes the I/O thread again.
    bool Take(std::string& bytes, bool& finished);
    /// I/O thread: the client is gone; the worker stops at its next piece.
    void Abandon();

  private:
    /// With the lock held: whether the I/O thread must be woken for what was just added.
    bool NeedsWake();

    const bool chunked_;
    const std::size_t bound_;
    const std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::string waiting_;
    bool begun_ = false;
    bool withBody_ = true;
    bool finished_ = false;
    bool broken_ = false;
    bool abandoned_ = false;
    /// The I/O thread is taking or sending: it looks again before it rests.
    bool taking_ = false;
};

}  // namespace host
