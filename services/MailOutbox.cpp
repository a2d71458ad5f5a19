/*
 * A worker thread sends the queued mails in rounds: it reads the due rows, claims each, sends it
 * with the database connection closed, then deletes the row, postpones it or gives it up. Between
 * rounds it sleeps until the next row is due or Wake is called. The static functions reach the
 * live outbox through a pointer guarded by runningMutex, while mutex_ guards the stop and wake
 * flags and the start of the worker. WakeRunning and StartRunning take runningMutex before mutex_;
 * code holding mutex_ must not take runningMutex.
 */
#include "services/MailOutbox.h"

#include <algorithm>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "data/MailQueue.h"
#include "data/SiteConnection.h"
#include "database/DatabaseError.h"
#include "services/SiteMail.h"

namespace {

// Longest sleep between rounds: rows that no Wake announced here, such as those another host
// queued, are found within a minute.
constexpr auto kIdleWait = std::chrono::minutes(1);
// After the database failed the worker: a server that is down is not asked again at once.
constexpr auto kDatabaseRetry = std::chrono::seconds(30);

std::mutex runningMutex;
MailOutbox* running = nullptr;

}  // namespace

MailOutbox::MailOutbox() {
    const std::lock_guard lock(runningMutex);
    running = this;
}

// The order matters. Unregistering first waits for a WakeRunning in progress and keeps later ones
// away from a dying object. The flag is set under mutex_ so that a worker about to sleep cannot
// miss it, and the join comes after the lock is released because Run needs that mutex to finish.
MailOutbox::~MailOutbox() {
    {
        const std::lock_guard lock(runningMutex);
        // An outbox created later may have registered itself in the meantime; its pointer stays.
        if (running == this) running = nullptr;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void MailOutbox::Enqueue(database::Executor on, const OutgoingMail& mail) {
    QueueMail(on, mail);
    // Woken before the commit, the worker would not see the row yet. The static function looks up
    // the running outbox only when called, so one destroyed meanwhile does no harm.
    on.AtCommit(&MailOutbox::WakeRunning);
}

void MailOutbox::WakeRunning() {
    const std::lock_guard lock(runningMutex);
    if (running) running->Wake();
}

void MailOutbox::StartRunning() {
    const std::lock_guard lock(runningMutex);
    if (running) running->Start();
}

void MailOutbox::SetSchedule(const Schedule& schedule) {
    const std::lock_guard lock(mutex_);
    schedule_ = schedule;
}

void MailOutbox::Wake() {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        woken_ = true;
        // Checked and started under the lock, so two simultaneous wakes start one thread.
        if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
}

void MailOutbox::Start() {
    {
        const std::lock_guard lock(mutex_);
        if (worker_.joinable()) return;
    }
    Wake();
}

void MailOutbox::Run() {
    database::Connection connection;
    UseSiteConnection(connection);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Cleared before the table is read: a wake that arrives during SendDue stays set and makes
        // the wait below return at once, so its row is not left for the next timeout.
        woken_ = false;
        lock.unlock();
        std::chrono::milliseconds wait;
        try {
            wait = SendDue(connection);
        } catch (const std::exception& error) {
            site::LogError(std::string("fila de e-mails: ") + error.what());
            wait = kDatabaseRetry;
        }
        // The attachment goes back to the site's pool while the worker sleeps.
        connection.Close();
        lock.lock();
        wake_.wait_for(lock, wait, [this] { return stopping_ || woken_; });
    }
}

std::chrono::milliseconds MailOutbox::RetryDelay(std::int64_t attempts) const {
    std::chrono::milliseconds delay = schedule_.firstRetry;
    // With the default schedule the first failure waits 1 minute, the fourth 8, and the seventh
    // 64, cut to 60. Stopping at the limit also keeps many attempts from overflowing the doubling.
    for (std::int64_t step = 1; step < attempts && delay < schedule_.longestRetry; ++step) delay *= 2;
    return std::min(delay, schedule_.longestRetry);
}

std::chrono::milliseconds MailOutbox::SendDue(database::Connection& connection) {
    for (const QueuedMail& queued : DueMails(connection)) {
        Schedule schedule;
        {
            const std::lock_guard lock(mutex_);
            // Stopping ends the round between two mails; the zero returned does not matter, since
            // Run's wait ends on the flag.
            if (stopping_) return {};
            schedule = schedule_;
        }
        // Another outbox (of this host or another) took it since it was read.
        if (!ClaimQueuedMail(connection, queued, schedule.claimLease)) continue;
        const OutgoingMail& mail = queued.mail;
        const std::string code = std::to_string(queued.codigo);
        const auto values = SiteConfiguration::Values();
        // A slow mail server holds no attachment of the pool.
        connection.Close();
        const bool sent = EnviaEmailDoSite(*values, mail.formato, mail.nomeRemetente, mail.nomeDestinatario,
                                           mail.emailDestinatario, mail.copias, mail.assunto, mail.corpo);
        if (sent) {
            DeleteQueuedMail(connection, queued.codigo);
            site::LogInfo("fila de e-mails: e-mail " + code + " enviado");
            continue;
        }
        // Here the outbox knows of a failed send (a failures metric counts here), and below, from
        // DueMails and NextQueuedMailDue, how many mails wait (the queue's depth).
        const std::int64_t attempts = queued.tentativas + 1;
        const std::string failure = "o servidor de e-mail " + values->smtp + " não aceitou a mensagem";
        // Tested only after a failed send, so a mail already older than the limit, say after a
        // long stop, still gets a try.
        if (queued.age >= schedule.giveUpAfter) {
            GiveUpQueuedMail(connection, queued.codigo, attempts, failure);
            site::LogError("fila de e-mails: e-mail " + code + " abandonado após " +
                           std::to_string(attempts) + " tentativas: " + failure);
            continue;
        }
        const auto delay = RetryDelay(attempts);
        PostponeQueuedMail(connection, queued.codigo, attempts, failure, delay);
        site::LogError("fila de e-mails: e-mail " + code + " não enviado (tentativa " +
                       std::to_string(attempts) + "): " + failure + "; nova tentativa em " +
                       std::to_string(delay.count() / 1000) + " s");
    }
    const std::optional<std::chrono::milliseconds> next = NextQueuedMailDue(connection);
    // A row due in 20 seconds gives 20 seconds; an empty queue, or a row due in an hour, gives one
    // minute.
    return next ? std::min<std::chrono::milliseconds>(*next, kIdleWait) : kIdleWait;
}
