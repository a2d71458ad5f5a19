#pragma once

#include <utility>

#include <firebird/Interface.h>

#include "database/internal/QuietStatus.h"

namespace database::internal {

// How each interface is let go on a path that must not throw: the polite call first (it releases the
// interface when it succeeds), a plain release when the server cannot be told (a lost connection).
inline void LetGo(Firebird::IAttachment* attachment) noexcept {
    QuietStatus status;
    attachment->detach(&status);
    if (status.Failed()) attachment->release();
}

inline void LetGo(Firebird::ITransaction* transaction) noexcept {
    QuietStatus status;
    transaction->rollback(&status);
    if (status.Failed()) transaction->release();
}

inline void LetGo(Firebird::IStatement* statement) noexcept {
    QuietStatus status;
    statement->free(&status);
    if (status.Failed()) statement->release();
}

inline void LetGo(Firebird::IResultSet* cursor) noexcept {
    QuietStatus status;
    cursor->close(&status);
    if (status.Failed()) cursor->release();
}

inline void LetGo(Firebird::IBlob* blob) noexcept {
    QuietStatus status;
    blob->cancel(&status);
    if (status.Failed()) blob->release();
}

inline void LetGo(Firebird::IMessageMetadata* metadata) noexcept {
    metadata->release();
}

inline void LetGo(Firebird::IMetadataBuilder* builder) noexcept {
    builder->release();
}

inline void LetGo(Firebird::IXpbBuilder* builder) noexcept {
    builder->dispose();
}

/// Owns one Firebird interface and lets it go when destroyed. Operations that end the interface on success
/// (commit, detach, free, close) are followed by Forget().
template <typename Interface>
class FirebirdHandle {
  public:
    FirebirdHandle() = default;
    explicit FirebirdHandle(Interface* pointer) : pointer_(pointer) {}
    ~FirebirdHandle() { Reset(); }
    FirebirdHandle(FirebirdHandle&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    FirebirdHandle& operator=(FirebirdHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    FirebirdHandle(const FirebirdHandle&) = delete;
    FirebirdHandle& operator=(const FirebirdHandle&) = delete;

    Interface* Get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    /// Lets the interface go now (rolling back, detaching ... as LetGo does).
    void Reset() noexcept {
        if (pointer_ != nullptr) LetGo(std::exchange(pointer_, nullptr));
    }

    /// Drops the pointer without a call: the interface was already ended by a successful operation.
    void Forget() noexcept { pointer_ = nullptr; }

  private:
    Interface* pointer_ = nullptr;
};

}  // namespace database::internal
