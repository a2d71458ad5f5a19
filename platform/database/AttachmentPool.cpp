/*
 * Lends database attachments to borrowers, up to a capacity that can change while the pool is in
 * use. Borrow takes an idle attachment opened with the same entries, or else reserves a place and
 * opens a new one, or waits until one of the two is possible. A loan must end in GiveBack or
 * Discard, which free its place or make the attachment idle again, and wake a waiter. One mutex
 * guards the idle list, the counts and the capacity; opening, pinging and detaching happen outside
 * it, so a slow server does not hold up other borrowers.
 */
#include "database/AttachmentPool.h"

#include <algorithm>

#include <fmt/core.h>

#include "database/DatabaseError.h"
#include "database/internal/Attachment.h"
#include "database/internal/Bounded.h"
#include "database/internal/DatabaseMetrics.h"

namespace database {

namespace {

// The line break after each entry keeps {"ab", "c"} and {"a", "bc"} apart. The order of the
// entries counts: the same ones in another order give another key.
std::string KeyOf(const std::vector<std::string>& entries) {
    std::string key;
    for (const std::string& entry : entries) {
        key += entry;
        key += '\n';
    }
    return key;
}

}  // namespace

AttachmentPool::AttachmentPool(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

AttachmentPool::~AttachmentPool() { CloseIdle(); }

void AttachmentPool::SetCapacity(std::size_t capacity) {
    {
        const std::lock_guard lock(mutex_);
        capacity = std::max<std::size_t>(capacity, 1);
        // Set at every borrow: only a change wakes the waiters.
        if (capacity == capacity_) return;
        capacity_ = capacity;
    }
    returned_.notify_all();
}

std::size_t AttachmentPool::Capacity() const {
    const std::lock_guard lock(mutex_);
    return capacity_;
}

AttachmentPool::Counts AttachmentPool::Count() const {
    const std::lock_guard lock(mutex_);
    // count_ covers idle, lent and still opening attachments: with 5 counted and 2 idle, 3 are
    // lent.
    return {idle_.size(), count_ - idle_.size()};
}

void AttachmentPool::CloseIdle() {
    std::vector<AttachmentPointer> closing;
    {
        const std::lock_guard lock(mutex_);
        // Swapped out under the lock, so that the attachments are destroyed only when the function
        // returns, after the lock is released.
        closing.swap(idle_);
        count_ -= closing.size();
    }
    returned_.notify_all();
}

AttachmentPool::AttachmentPointer AttachmentPool::TakeIdleLocked(const std::string& key,
                                                                  std::vector<AttachmentPointer>& closing) {
    AttachmentPointer taken;
    // From the back, where GiveBack adds: the attachment used last is taken first, as it is the
    // least likely to have been idle too long. Those with another key are handed to the caller to
    // close, which makes room for new ones.
    for (auto idle = idle_.rbegin(); idle != idle_.rend(); ++idle) {
        if ((*idle)->Key != key)
            closing.push_back(std::move(*idle));
        else if (!taken)
            taken = std::move(*idle);
    }
    std::erase(idle_, nullptr);
    count_ -= closing.size();
    return taken;
}

AttachmentPool::AttachmentPointer AttachmentPool::Borrow(const std::vector<std::string>& entries,
                                                         int connectTimeout, std::chrono::milliseconds wait) {
    const std::string key = KeyOf(entries);
    const bool bounded = wait.count() > 0;
    // Set once for the whole call, so that retries after a failed ping share the same time. A wait
    // of zero or less means no limit.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Detached outside the lock: a detach waits for the server.
        std::vector<AttachmentPointer> closing;
        AttachmentPointer attachment;
        bool check = false;
        std::uint64_t failures = 0;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                failures = failures_;
                attachment = TakeIdleLocked(key, closing);
                if (attachment) {
                    // A ping is skipped only for a remote attachment that was used recently and
                    // has seen no broken one since it was last trusted.
                    check = !attachment->Settings().Remote || attachment->TrustedSince != failures ||
                            std::chrono::steady_clock::now() - attachment->LastUsed > kTrustedIdle;
                    break;
                }
                if (count_ < capacity_) {
                    // The place is reserved before the lock is released; otherwise several
                    // borrowers could see the same free place and together open more than the
                    // capacity.
                    ++count_;
                    break;
                }
                // Tested after the attempts above, so a borrower that wakes at the deadline still
                // gets an attachment that has just become free.
                if (bounded && std::chrono::steady_clock::now() >= deadline) {
                    internal::DatabaseMetrics::Instance().PoolWaitTimedOut();
                    throw DatabaseError(
                        ErrorKind::ConnectionFailure,
                        fmt::format("Nenhuma das {} conexões com o banco de dados ficou livre dentro do tempo "
                                    "limite de {} s.",
                                    capacity_, std::chrono::duration<double>(wait).count()));
                }
                if (bounded)
                    returned_.wait_until(lock, deadline);
                else
                    returned_.wait(lock);
            }
        }
        closing.clear();
        if (!attachment) {
            try {
                attachment = internal::Attachment::Open(entries, connectTimeout, false, ForcedWrites::On);
            } catch (...) {
                {
                    const std::lock_guard lock(mutex_);
                    // Gives the reserved place back; without this, each failed open would shrink
                    // the pool for good.
                    --count_;
                }
                returned_.notify_one();
                throw;
            }
            internal::DatabaseMetrics::Instance().AttachmentOpened();
            attachment->Key = key;
            attachment->TrustedSince = failures;
            return attachment;
        }
        // The number read before the ping, not the current one: if another attachment breaks
        // meanwhile, this one is checked again at its next loan.
        attachment->TrustedSince = failures;
        if (!check) return attachment;
        try {
            internal::Bounded(attachment->Handle(), wait, [&] { attachment->Ping(); });
            return attachment;
        } catch (const DatabaseError& error) {
            // Frees the place and raises failures_, so the remaining idle attachments are pinged
            // as well before they are lent.
            Discard(std::move(attachment), true);
            // Another idle one, or a new one, may still serve within the time left.
            if (error.Kind() != ErrorKind::ConnectionFailure || (bounded && std::chrono::steady_clock::now() >= deadline))
                throw;
        }
    }
}

void AttachmentPool::GiveBack(AttachmentPointer attachment) noexcept {
    if (!attachment) return;
    {
        const std::lock_guard lock(mutex_);
        // True after the capacity was lowered: with 6 attachments and a capacity of 4, the first
        // two returned are dropped and the next ones are kept.
        if (count_ > capacity_) {
            --count_;
        } else {
            attachment->LastUsed = std::chrono::steady_clock::now();
            idle_.push_back(std::move(attachment));
        }
    }
    // Whichever waiter wakes can go on: with the same key it takes this attachment, with another
    // it closes it and opens its own.
    returned_.notify_one();
}

void AttachmentPool::Discard(AttachmentPointer attachment, bool broken) noexcept {
    if (!attachment) return;
    {
        const std::lock_guard lock(mutex_);
        --count_;
        // One broken attachment casts doubt on the others: each trusted at the old number no
        // longer matches and is pinged at its next loan.
        if (broken) ++failures_;
    }
    if (broken) internal::DatabaseMetrics::Instance().AttachmentBroken();
    returned_.notify_one();
}

std::vector<platform::metrics::GaugeRegistration> AttachmentPool::ShowInMetrics(
    const std::shared_ptr<AttachmentPool>& pool) {
    auto& registry = platform::metrics::Registry::Default();
    // Held weakly, so that the gauges do not keep the pool alive; once it is gone they read 0.
    const std::weak_ptr<AttachmentPool> watched = pool;
    const auto read = [watched](auto part) {
        return [watched, part] {
            const auto alive = watched.lock();
            return alive ? static_cast<double>(part(*alive)) : 0.0;
        };
    };
    std::vector<platform::metrics::GaugeRegistration> gauges;
    const char* help = "Conexões do reservatório: idle (livres), lent (emprestadas ou abrindo).";
    gauges.push_back(registry.AddGauge("database_pool_attachments", help, {{"state", "idle"}},
                                       read([](const AttachmentPool& one) { return one.Count().idle; })));
    gauges.push_back(registry.AddGauge("database_pool_attachments", help, {{"state", "lent"}},
                                       read([](const AttachmentPool& one) { return one.Count().lent; })));
    gauges.push_back(registry.AddGauge("database_pool_capacity",
                                       "Conexões que o reservatório pode ter (AnexosBD).", {},
                                       read([](const AttachmentPool& one) { return one.Capacity(); })));
    return gauges;
}

}  // namespace database
