#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/MailQueue.h"
#include "database/Connection.h"
#include "database/Executor.h"

/// Sends the mails of table FILA_EMAIL from a thread of its own, on a database connection of its own
/// (borrowed from the site's pool for each round, never while a mail is being sent):
/// the page that queued a mail answers at once, a mail server that is down or silent holds up no
/// request, and a restart loses no mail. A mail that fails is tried again later, waiting twice as long
/// each time, until a day has passed; then its row stays with SITUACAO 'F'. Every failure goes to the
/// log.
///
/// Every host of a cluster runs an outbox on the one table: each claims a row (a lease on it, committed)
/// before it sends the mail, so that a mail goes out once whatever the number of hosts. A host that dies
/// between its claim and the row's deletion lets the lease run out; another host then sends the mail
/// again (at least once across a crash, exactly once otherwise).
///
/// One outbox runs per site; the site's controller owns it. It opens no connection and reads no
/// configuration until it is first woken.
class MailOutbox {
public:
    struct Schedule {
        std::chrono::milliseconds firstRetry{std::chrono::minutes(1)};
        std::chrono::milliseconds longestRetry{std::chrono::hours(1)};
        std::chrono::milliseconds giveUpAfter{std::chrono::hours(24)};
        /// How long a claimed mail is this outbox's alone: well beyond the slowest send a mail server's
        /// time limits allow.
        std::chrono::milliseconds claimLease{std::chrono::minutes(10)};
    };

    MailOutbox();
    /// Stops the worker after the mail it is sending (if any); what is left waits in the table.
    ~MailOutbox();
    MailOutbox(const MailOutbox&) = delete;
    MailOutbox& operator=(const MailOutbox&) = delete;

    /// Writes the mail into the table where `on` says and wakes the running outbox once it is committed:
    /// in a transaction, the mail goes only if the work it belongs to is stored; on the connection alone,
    /// at once. Throws DatabaseError.
    static void Enqueue(database::Executor on, const OutgoingMail& mail);
    /// Has the running outbox look at the table now (and start its worker the first time).
    static void WakeRunning();
    /// Starts the running outbox's worker if it has not started: mail queued before a restart goes out.
    /// A worker already running finds new rows by itself, so this costs nothing after the first time.
    static void StartRunning();

    void SetSchedule(const Schedule& schedule);
    void Wake();
    void Start();

private:
    void Run();
    /// Sends what is due; returns how long until the next row is due.
    std::chrono::milliseconds SendDue(database::Connection& connection);
    std::chrono::milliseconds RetryDelay(std::int64_t attempts) const;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopping_ = false;
    Schedule schedule_;
    std::thread worker_;
};
