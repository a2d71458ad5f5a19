/*
 * Hands an answer from a producing thread to a sending thread through one buffer guarded by a
 * mutex. Begin, Add and Finish append to it, and Take swaps the content out and frees room for a
 * waiting Add. taking_ limits wake-ups to one until Take finds the buffer empty.
 */
#include "platform/host/AnswerPieces.h"

#include <fmt/format.h>

namespace host {

AnswerPieces::AnswerPieces(bool chunked, std::size_t bound, std::function<void()> wake)
    : chunked_(chunked), bound_(bound), wake_(std::move(wake)) {}

bool AnswerPieces::NeedsWake() {
    if (taking_) return false;
    taking_ = true;
    return true;
}

bool AnswerPieces::Begin(std::string head, bool withBody) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (abandoned_ || begun_) return false;
        begun_ = true;
        withBody_ = withBody;
        waiting_ = std::move(head);
        wake = NeedsWake();
    }
    // Called after the lock is released, so a callback that goes straight to Take cannot deadlock.
    if (wake) wake_();
    return true;
}

bool AnswerPieces::Add(std::string_view piece) {
    // An empty piece written as a chunk would have size 0, which ends a chunked body.
    if (piece.empty()) return true;
    bool wake = false;
    {
        std::unique_lock lock(mutex_);
        // The size is tested before the piece goes in, so a piece larger than the bound is still
        // accepted whole instead of waiting forever.
        room_.wait(lock, [this] { return abandoned_ || waiting_.size() < bound_; });
        if (abandoned_ || !begun_ || !withBody_ || finished_) return false;
        // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
        if (chunked_) waiting_ += fmt::format("{:x}\r\n", piece.size());
        waiting_.append(piece);
        if (chunked_) waiting_ += "\r\n";
        wake = NeedsWake();
    }
    if (wake) wake_();
    return true;
}

void AnswerPieces::Finish(bool complete) {
    bool wake = false;
    {
        const std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        broken_ = !complete;
        if (chunked_ && withBody_ && complete) waiting_ += "0\r\n\r\n";
        wake = NeedsWake();
    }
    if (wake) wake_();
}

bool AnswerPieces::Broken() const {
    const std::lock_guard lock(mutex_);
    return broken_;
}

bool AnswerPieces::Take(std::string& bytes, bool& finished) {
    {
        const std::lock_guard lock(mutex_);
        finished = finished_;
        if (waiting_.empty()) {
            // Cleared under the lock that saw the buffer empty, so a later Add must wake again and
            // no piece is stranded.
            if (!finished_) taking_ = false;
            return false;
        }
        bytes.clear();
        bytes.swap(waiting_);
    }
    room_.notify_all();
    return true;
}

void AnswerPieces::Abandon() {
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
        waiting_.clear();
    }
    room_.notify_all();
}

}  // namespace host
