/*
 * Holds the live sessions by id, makes room for new ones, ends the idle ones and reports on them
 * to metrics and log. A session starts without a log-in and is then also tracked by use, address
 * and whether it has posted; signing in takes it out of that tracking and gives it a new id. The
 * maps and lists share one mutex, the log summary has its own. A request's mutex may be held while
 * the map's is taken, so under the map's lock request mutexes are only tried. Sessions are
 * therefore collected under the lock and ended after it is released.
 */
#include "webform/SessionManager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "common/Log.h"
#include "common/Metrics.h"
#include "webform/Random.h"
#include "webform/ServerController.h"
#include "webform/SessionCookie.h"
#include "common/KeptToTheEnd.h"

namespace webform {

namespace {

// The summary of sessions without a log-in is written once this much has passed.
constexpr std::chrono::minutes kSummaryPeriod{1};
// Addresses the summary tells apart; beyond them it says there were more.
constexpr std::size_t kSummaryAddresses = 10000;
// Sessions busy with a request are passed over when one must go, up to this many.
constexpr int kBusyLooks = 8;

// Dropped ids are remembered as hashes, which takes the same room however long the id is. Two ids
// with the same hash count as one.
std::size_t IdKey(const std::string& id) {
    return std::hash<std::string>{}(id);
}

// The node goes in front, so that NodeOf can read it back from the id; an empty node adds no dot.
std::string NewId(const std::string& node) {
    const std::string random = RandomHex(16);
    return node.empty() ? random : node + "." + random;
}

// Only 1 takes the singular: 0 gives "0 iniciadas", 1 gives "1 iniciada".
std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// SessionMetrics makes one counter per entry and indexes them by the enum's value, so every reason
// must be listed here and its value must be below the number of entries.
constexpr SessionEnd kEnds[] = {SessionEnd::Timeout, SessionEnd::Room, SessionEnd::LogOut,
                                SessionEnd::FailedStart, SessionEnd::Shutdown};

/// How the log says why a session ended.
const char* InWords(SessionEnd why) {
    // The words complete End's log line after "encerrada", so they have to read on from it.
    switch (why) {
        case SessionEnd::Timeout:
            return "por inatividade";
        case SessionEnd::Room:
            return "sem login, para dar lugar a novas sessões";
        case SessionEnd::LogOut:
            return "a pedido do usuário";
        case SessionEnd::FailedStart:
            return "sem ter começado";
        case SessionEnd::Shutdown:
            return "com o encerramento do site";
    }
    return "";
}

// The value of the metric's "reason" label. Changing one starts a new time series, and queries on
// the old value stop matching.
const char* Label(SessionEnd why) {
    switch (why) {
        case SessionEnd::Timeout:
            return "timeout";
        case SessionEnd::Room:
            return "room";
        case SessionEnd::LogOut:
            return "logout";
        case SessionEnd::FailedStart:
            return "failed_start";
        case SessionEnd::Shutdown:
            return "shutdown";
    }
    return "";
}

/// The library's session metrics: the starts and ends counted as they happen, and the live sessions of
/// every manager by kind, read once per scrape under each manager's lock.
class SessionMetrics {
  public:
    static SessionMetrics& Instance() {
        // Never destroyed: a manager may end with the library's other statics.
        static auto* instance = platform::KeptToTheEnd(new SessionMetrics);
        return *instance;
    }

    void Watch(const SessionManager& manager) {
        const std::lock_guard lock(mutex_);
        managers_.push_back(&manager);
    }
    /// Returns once no scrape reads the manager.
    void Forget(const SessionManager& manager) {
        // Collect holds this mutex for its whole walk over the managers, so taking it here waits
        // for a running walk to finish.
        const std::lock_guard lock(mutex_);
        std::erase(managers_, &manager);
    }

    void Started() { started_.Add(); }
    void Ended(SessionEnd why) { ended_[static_cast<std::size_t>(why)]->Add(); }

  private:
    // The callbacks registered here capture this object and its atomics, which is sound because
    // the instance is not destroyed.
    SessionMetrics()
        : started_(platform::metrics::Registry::Default().AddCounter("webform_sessions_started_total",
                                                                     "Sessões iniciadas.")) {
        auto& registry = platform::metrics::Registry::Default();
        for (const SessionEnd why : kEnds)
            ended_[static_cast<std::size_t>(why)] = &registry.AddCounter(
                "webform_sessions_ended_total", "Sessões encerradas, pelo motivo.", {{"reason", Label(why)}});
        registrations_.push_back(registry.AddCollector([this] { Collect(); }));
        const auto gauge = [&](const char* kind, std::atomic<std::size_t>& value) {
            registrations_.push_back(registry.AddGauge(
                "webform_sessions",
                "Sessões vivas, pelo tipo: untouched (sem post), anonymous (com post, sem login), "
                "logged_in (com login), resting (com login, em repouso).",
                {{"kind", kind}},
                [&value] { return static_cast<double>(value.load(std::memory_order_relaxed)); }));
        };
        gauge("untouched", untouched_);
        gauge("anonymous", anonymous_);
        gauge("logged_in", signedIn_);
        gauge("resting", resting_);
    }

    // Sums up all managers first and stores the totals afterwards, so the gauges do not see a
    // half-made sum. The managers' own locks are taken inside this one, so Watch and Forget must
    // not be called with a manager's lock held.
    void Collect() {
        SessionManager::Kinds all;
        {
            const std::lock_guard lock(mutex_);
            for (const SessionManager* manager : managers_) {
                const SessionManager::Kinds kinds = manager->SessionKinds();
                all.untouched += kinds.untouched;
                all.anonymous += kinds.anonymous;
                all.signedIn += kinds.signedIn;
                all.resting += kinds.resting;
            }
        }
        untouched_ = all.untouched;
        anonymous_ = all.anonymous;
        signedIn_ = all.signedIn;
        resting_ = all.resting;
    }

    platform::metrics::Counter& started_;
    std::array<platform::metrics::Counter*, std::size(kEnds)> ended_{};
    std::atomic<std::size_t> untouched_{0}, anonymous_{0}, signedIn_{0}, resting_{0};
    std::vector<platform::metrics::GaugeRegistration> registrations_;
    std::mutex mutex_;
    std::vector<const SessionManager*> managers_;
};

}  // namespace

SessionManager::SessionManager(const ServerController& controller)
    : controller_(controller), clock_([] { return std::chrono::steady_clock::now(); }) {
    summary_.since = clock_();
    SessionMetrics::Instance().Watch(*this);
}

SessionManager::~SessionManager() {
    // First of all, so that no scrape reads a manager that is being taken down. The sweeper stops
    // next, since its thread works on the maps that EndAll empties.
    SessionMetrics::Instance().Forget(*this);
    StopSweeper();
    EndAll();
}

// The one place that holds both mutexes: the map's first, then the summary's. Code holding the
// summary's mutex must not ask for the map's.
void SessionManager::SetClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
    // The summary's minute starts on the new clock.
    std::lock_guard summaryLock(summaryMutex_);
    summary_.since = clock_();
}

// Takes the map's lock to read the clock; code that already holds it calls clock_ directly.
std::chrono::steady_clock::time_point SessionManager::Now() const {
    std::lock_guard lock(mutex_);
    return clock_();
}

// Cuts at the last dot, as the random part has none: "a.b.12ef" gives "a.b", and an id without a
// dot gives an empty node.
std::string SessionManager::NodeOf(const std::string& id) {
    const auto dot = id.rfind('.');
    return dot == std::string::npos ? std::string() : id.substr(0, dot);
}

// Registers the session in the map and in all the tracking under one lock, then trims. Trimming
// comes last because it counts the newcomer among the sessions and relies on finding it at the end
// of anonymous_.
std::shared_ptr<Session> SessionManager::Create(const std::string& browserSecret, const std::string& address,
                                                const std::string& node) {
    const std::string id = NewId(node);
    auto session = std::make_shared<Session>(id, browserSecret, controller_, this);
    std::vector<std::shared_ptr<Session>> dropped;
    std::chrono::steady_clock::time_point now;
    {
        std::lock_guard lock(mutex_);
        now = clock_();
        // Sets the last access before the session can be found, as a sweep would otherwise judge
        // its age by a time this clock did not give.
        session->Touch(now);
        sessions_[id] = session;
        const auto entry = anonymous_.insert(anonymous_.end(), Anonymous{id, address, ++uses_});
        anonymousById_.emplace(id, entry);
        anonymousByAddress_[address].push_back(entry);
        ++untouched_;
        TrimAnonymousLocked(id, address, dropped);
    }
    CountStarted(address);
    // Ended outside the map's lock, like the sweeper's.
    for (const auto& old : dropped) End(*old, SessionEnd::Room);
    WriteSummary(TakeSummary(now, false));
    return session;
}

// Tries the request mutex without waiting: a request thread may hold it while waiting for the
// map's lock, which the caller has. The answer holds only for this moment, so End still waits for
// a request that starts afterwards.
bool SessionManager::BusyLocked(const Anonymous& entry) const {
    const auto found = sessions_.find(entry.id);
    if (found == sessions_.end()) return false;
    std::unique_lock requestLock(found->second->RequestMutex(), std::try_to_lock);
    return !requestLock.owns_lock();
}

// Picks among one address's sessions by the smallest tuple. Of (idle, in a form, use 3), (idle, no
// form, use 9) and (busy, no form, use 1), the second goes, although it was used last. The
// candidates must include one besides the newcomer.
SessionManager::AnonymousList::iterator SessionManager::VictimLocked(
    const std::vector<AnonymousList::iterator>& candidates, const std::string& newcomer) const {
    // Idle before busy, not in a form before in one, then the least recently used.
    const auto rank = [&](AnonymousList::iterator entry) {
        return std::make_tuple(BusyLocked(*entry), entry->inTheMiddleOfAForm, entry->lastUse);
    };
    std::optional<AnonymousList::iterator> victim;
    std::optional<decltype(rank(candidates.front()))> best;
    for (const auto entry : candidates) {
        if (entry->id == newcomer) continue;
        const auto entryRank = rank(entry);
        if (!best || entryRank < *best) {
            best = entryRank;
            victim = entry;
        }
    }
    return *victim;
}

// Picks among all sessions without a log-in. Both lists run from least to most recently used, so
// the first idle entry is the one to take, and those in a form are reached only after the others.
// The limit on looks applies to each list and keeps the time under the lock short.
SessionManager::AnonymousList::iterator SessionManager::VictimLocked(const std::string& newcomer) {
    for (AnonymousList* list : {&anonymous_, &anonymousInAForm_}) {
        int looked = 0;
        for (auto entry = list->begin(); entry != list->end() && looked < kBusyLooks; ++entry) {
            if (entry->id == newcomer) continue;
            ++looked;
            if (!BusyLocked(*entry)) return entry;
        }
    }
    // Every one looked at is busy: the least recently used goes when its request is done.
    const auto first = anonymous_.begin();
    if (first != anonymous_.end() && first->id != newcomer) return first;
    // The newcomer stands at the end of anonymous_, so if it is also first there it is alone. As
    // the caller asks only with two or more sessions tracked, the other one is then in the form
    // list.
    return anonymousInAForm_.empty() ? std::next(first) : anonymousInAForm_.begin();
}

// Applies the bound per address first, then the one for all. The removed sessions are handed back
// in ended, for the caller to end once the lock is released.
void SessionManager::TrimAnonymousLocked(const std::string& newcomer, const std::string& address,
                                         std::vector<std::shared_ptr<Session>>& ended) {
    const auto drop = [&](const std::string id) {
        const auto found = sessions_.find(id);
        if (found != sessions_.end()) {
            ended.push_back(found->second);
            sessions_.erase(found);
        }
        ForgetAnonymousLocked(id, true);
    };
    // The newcomer always stays: a bound that turned new visitors away would let an address full of
    // forms keep its own visitors out.
    const std::size_t perAddress = std::max<std::size_t>(1, controller_.MaxAnonymousSessionsPerAddress);
    // Looks the address up again each round, since dropping a session changes its entry and can
    // erase it. A setting of 0 works as 1, so a round always has a candidate other than the
    // newcomer.
    for (auto own = anonymousByAddress_.find(address);
         own != anonymousByAddress_.end() && own->second.size() > perAddress;
         own = anonymousByAddress_.find(address))
        drop(VictimLocked(own->second, newcomer)->id);
    const std::size_t all = std::max<std::size_t>(1, controller_.MaxAnonymousSessions);
    while (anonymousById_.size() > all) drop(VictimLocked(newcomer)->id);
}

// The set answers WasDropped and the queue gives the order of forgetting; both hold the same keys.
void SessionManager::RememberDroppedLocked(const std::string& id) {
    const std::size_t key = IdKey(id);
    // A key already known is not queued twice, or the first removal from the queue would forget it
    // while a second copy remained.
    if (!dropped_.insert(key).second) return;
    droppedOrder_.push_back(key);
    // A few times the sessions that can be live: a visitor's late click still finds its session here
    // while a flood goes on.
    while (droppedOrder_.size() > 4 * std::max<std::size_t>(1, controller_.MaxAnonymousSessions)) {
        dropped_.erase(droppedOrder_.front());
        droppedOrder_.pop_front();
    }
}

// Takes a session out of all the tracking of those without a log-in, and does nothing if it is not
// there. With dropped set, its id is remembered for WasDropped. The session itself and its place
// in sessions_ are left to the caller.
void SessionManager::ForgetAnonymousLocked(const std::string& id, bool dropped) {
    const auto found = anonymousById_.find(id);
    if (found == anonymousById_.end()) return;
    const auto entry = found->second;
    const auto byAddress = anonymousByAddress_.find(entry->address);
    if (byAddress != anonymousByAddress_.end()) {
        auto& entries = byAddress->second;
        const auto at = std::find(entries.begin(), entries.end(), entry);
        // Fills the gap with the last element instead of shifting the rest; the order here is
        // free, as VictimLocked compares every candidate.
        if (at != entries.end()) {
            *at = entries.back();
            entries.pop_back();
        }
        if (entries.empty()) anonymousByAddress_.erase(byAddress);
    }
    // Only entries that have not posted are in this count; Used already took the others out.
    if (!entry->posted) --untouched_;
    if (dropped) RememberDroppedLocked(id);
    // The list entry goes last, because its address and flags are read up to the end, and its form
    // flag tells which list holds it.
    anonymousById_.erase(found);
    (entry->inTheMiddleOfAForm ? anonymousInAForm_ : anonymous_).erase(entry);
}

bool SessionManager::UntouchedLocked(const std::string& id) const {
    const auto found = anonymousById_.find(id);
    return found != anonymousById_.end() && !found->second->posted;
}

// Records a use of a session without a log-in; for one that has signed in or been removed it does
// nothing.
void SessionManager::Used(const Session& session, bool posted) {
    std::lock_guard lock(mutex_);
    const auto found = anonymousById_.find(session.Id());
    if (found == anonymousById_.end()) return;
    const auto entry = found->second;
    // Only the first post lowers the count, so later ones cannot take it below the true number.
    if (posted && !entry->posted) {
        entry->posted = true;
        --untouched_;
    }
    entry->lastUse = ++uses_;
    AnonymousList& from = entry->inTheMiddleOfAForm ? anonymousInAForm_ : anonymous_;
    // The list to leave is chosen by the old flag and the one to join by the new, so flag and list
    // keep agreeing, which ForgetAnonymousLocked needs.
    entry->inTheMiddleOfAForm = session.InTheMiddleOfAForm();
    AnonymousList& to = entry->inTheMiddleOfAForm ? anonymousInAForm_ : anonymous_;
    // Moving to the end keeps the lists in order of use: A, B, C becomes B, C, A when A is used.
    // Splicing leaves iterators valid, even across lists, so those kept by id and by address still
    // point to this entry.
    to.splice(to.end(), from, entry);
}

// Moves the session to a new id on the same node and gives it a new browser secret. The old id no
// longer leads to it, and the session counts neither as ended nor as started.
void SessionManager::SignIn(Session& session) {
    std::string before;
    {
        std::lock_guard lock(mutex_);
        before = session.Id();
        const auto found = sessions_.find(before);
        // A session removed meanwhile must not get back into the map by signing in.
        if (found == sessions_.end() || found->second.get() != &session) return;
        // Holds the session while it is in the map under neither id.
        const std::shared_ptr<Session> kept = found->second;
        sessions_.erase(found);
        ForgetAnonymousLocked(before, false);
        // The old address now gives a fresh start, as a dropped session's does.
        RememberDroppedLocked(before);
        const std::string id = NewId(NodeOf(before));
        // Renewed under the map's lock, so that others holding the lock see the session's id and
        // its key in the map agree.
        session.Renew(id, SessionCookie::NewSecret());
        sessions_.emplace(id, kept);
    }
    platform::log::Info(controller_.LogSource, session.LogName() + " com login, para " +
                                                   session.RemoteAddress() + " (antes sessão " +
                                                   platform::log::Abbreviated(before) + ")");
}

// Goes by the hash and by a bounded memory: the oldest ids are forgotten first, and an id whose
// hash equals a dropped one's also gives true.
bool SessionManager::WasDropped(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return dropped_.count(IdKey(id)) != 0;
}

std::size_t SessionManager::AnonymousCount() const {
    std::lock_guard lock(mutex_);
    return anonymousById_.size();
}

std::size_t SessionManager::UntouchedCount() const {
    std::lock_guard lock(mutex_);
    return untouched_;
}

// A session that has not posted gets the shorter of the two times. With 5 minutes for untouched
// ones and 20 in general, it expires after 5 and others after 20; with 30 and 20, both after 20.
// Exactly at the limit it still lives.
bool SessionManager::ExpiredLocked(const std::string& id, const Session& session,
                                   std::chrono::steady_clock::time_point now) const {
    const auto timeout = UntouchedLocked(id)
                             ? std::min(controller_.UntouchedSessionTimeout, controller_.SessionTimeout)
                             : controller_.SessionTimeout;
    return now - session.LastAccess() >
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
}

// Gives null for an unknown or expired id. A session busy with a request is returned without
// looking at its age, as it is in use.
std::shared_ptr<Session> SessionManager::Find(const std::string& id) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) return nullptr;
        session = found->second;
    }
    // A session past its time is gone even if the sweeper has not run yet.
    std::unique_lock requestLock(session->RequestMutex(), std::try_to_lock);
    if (requestLock.owns_lock()) {
        bool expired = false;
        {
            std::lock_guard lock(mutex_);
            expired = ExpiredLocked(id, *session, clock_());
        }
        if (expired) {
            // End takes the request mutex itself, so it must be free by then.
            requestLock.unlock();
            Remove(session, SessionEnd::Timeout);
            return nullptr;
        }
    }
    return session;
}

// Waits for a running request, so it must be called without the map's lock, which that request may
// need to finish.
void SessionManager::End(Session& session, SessionEnd why) {
    bool signedIn = false;
    {
        std::lock_guard requestLock(session.RequestMutex());
        // Sweeper, trimming and Remove may reach the same session; only the first call ends and
        // counts it.
        if (session.Ended()) return;
        session.End();
        signedIn = session.SignedIn();
    }
    SessionMetrics::Instance().Ended(why);
    if (signedIn) {
        platform::log::Info(controller_.LogSource, session.LogName() + " encerrada " + InWords(why));
        return;
    }
    // Sessions without a log-in get no line of their own, only a place in the summary. Those
    // dropped for room are counted among the ended too.
    std::lock_guard lock(summaryMutex_);
    ++summary_.ended;
    if (why == SessionEnd::Room) ++summary_.droppedForRoom;
}

// May be called again for the same session: the map is changed only if it still holds this very
// session, and End returns at once if it is over.
void SessionManager::Remove(const std::shared_ptr<Session>& session, SessionEnd why) {
    {
        std::lock_guard lock(mutex_);
        // Read under the lock because SignIn changes the id under it.
        const std::string id = session->Id();
        const auto found = sessions_.find(id);
        if (found != sessions_.end() && found->second == session) {
            sessions_.erase(found);
            // Only a session that expired without a post is remembered as dropped. Both questions
            // are answered before the call, while the tracking still knows the id.
            ForgetAnonymousLocked(id, UntouchedLocked(id) && ExpiredLocked(id, *session, clock_()));
        }
    }
    End(*session, why);
}

// Ends the expired sessions, lets the quiet ones rest, and returns how many expired. The summary
// is also written from here, so it comes out when no new session arrives to trigger it.
std::size_t SessionManager::Sweep() {
    const auto restTime =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(controller_.SessionRestTime);
    std::vector<std::shared_ptr<Session>> expired, quiet;
    std::chrono::steady_clock::time_point now;
    {
        std::lock_guard lock(mutex_);
        now = clock_();
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            Session& session = *it->second;
            // A session busy with a request is in use, so not idle.
            std::unique_lock requestLock(session.RequestMutex(), std::try_to_lock);
            if (requestLock.owns_lock() && ExpiredLocked(it->first, session, now)) {
                // This copy keeps the session alive past the erase below, and with it the mutex
                // that requestLock still has to release.
                expired.push_back(it->second);
                // Must come before the erase, as the id passed is the map's own key.
                ForgetAnonymousLocked(it->first, UntouchedLocked(it->first));
                it = sessions_.erase(it);
            } else {
                if (requestLock.owns_lock() && !session.Resting() && now - session.LastAccess() > restTime)
                    quiet.push_back(it->second);
                ++it;
            }
        }
    }
    // Released outside the map's lock: the release closes database connections.
    for (const auto& session : expired) End(*session, SessionEnd::Timeout);
    for (const auto& session : quiet) {
        // A request that came meanwhile makes it busy again.
        std::unique_lock requestLock(session->RequestMutex(), std::try_to_lock);
        // The time is read anew, since a request may have come and gone since the map was walked.
        if (requestLock.owns_lock() && Now() - session->LastAccess() > restTime) session->Rest();
    }
    WriteSummary(TakeSummary(now, false));
    return expired.size();
}

// Empties everything under the lock, so that no one can find these sessions, and then ends them
// one by one, waiting for running requests. The summary is forced out even if its minute is not
// over.
void SessionManager::EndAll() {
    std::unordered_map<std::string, std::shared_ptr<Session>> all;
    std::chrono::steady_clock::time_point now;
    {
        std::lock_guard lock(mutex_);
        now = clock_();
        all.swap(sessions_);
        anonymous_.clear();
        anonymousInAForm_.clear();
        anonymousById_.clear();
        anonymousByAddress_.clear();
        untouched_ = 0;
    }
    for (const auto& [id, session] : all) End(*session, SessionEnd::Shutdown);
    WriteSummary(TakeSummary(now, true));
}

std::size_t SessionManager::Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// Each session falls into one kind. With 10 sessions, 6 of them without a log-in and 4 of those
// without a post, and 1 signed-in one resting, the result is 4 untouched, 2 anonymous, 1 resting
// and 3 signed in.
SessionManager::Kinds SessionManager::SessionKinds() const {
    std::lock_guard lock(mutex_);
    Kinds kinds;
    kinds.untouched = untouched_;
    kinds.anonymous = anonymousById_.size() - untouched_;
    // A session without a log-in lets its data rest after every request: only signed-in ones count as
    // resting.
    for (const auto& [id, session] : sessions_)
        if (session->Resting() && anonymousById_.count(id) == 0) ++kinds.resting;
    // Cannot go below zero: each id in anonymousById_ is also in sessions_, and resting counts
    // only ids outside it.
    kinds.signedIn = sessions_.size() - anonymousById_.size() - kinds.resting;
    return kinds;
}

// Once the table of addresses is full, known ones are still counted, while a new one only sets the
// flag; its start is in the total all the same.
void SessionManager::CountStarted(const std::string& address) {
    SessionMetrics::Instance().Started();
    std::lock_guard lock(summaryMutex_);
    ++summary_.started;
    const auto found = summary_.startsByAddress.find(address);
    if (found != summary_.startsByAddress.end())
        ++found->second;
    else if (summary_.startsByAddress.size() < kSummaryAddresses)
        summary_.startsByAddress.emplace(address, 1);
    else
        summary_.moreAddresses = true;
}

// Returns the line to log and starts a new period, or returns nothing while the period runs and
// force is not set. The caller writes the line after this lock is released. With 3 starts and 1
// end in 61 seconds it begins "sessões sem login em 61 s: 3 iniciadas, 1 encerrada".
std::string SessionManager::TakeSummary(std::chrono::steady_clock::time_point now, bool force) {
    std::lock_guard lock(summaryMutex_);
    if (!force && now - summary_.since < kSummaryPeriod) return {};
    std::string line;
    if (summary_.started != 0 || summary_.ended != 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - summary_.since).count();
        // The caller read its time before taking this lock, so another thread may have begun a
        // later period meanwhile; a forced summary would then show negative seconds.
        line = "sessões sem login em " + std::to_string(std::max<long long>(0, seconds)) +
               " s: " + Counted(summary_.started, "iniciada", "iniciadas") + ", " +
               Counted(summary_.ended, "encerrada", "encerradas");
        if (summary_.droppedForRoom != 0)
            line += " (" + std::to_string(summary_.droppedForRoom) + " para dar lugar a novas)";
        if (!summary_.startsByAddress.empty()) {
            const auto busiest =
                std::max_element(summary_.startsByAddress.begin(), summary_.startsByAddress.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
            line += "; " + std::string(summary_.moreAddresses ? "mais de " : "") +
                    Counted(summary_.startsByAddress.size(), "endereço", "endereços") +
                    ", o que mais iniciou: " + busiest->first + " (" + std::to_string(busiest->second) + ")";
        }
    }
    // Done also when there was nothing to say, so a quiet minute does not lengthen the next
    // period.
    summary_ = AnonymousSummary{};
    summary_.since = now;
    return line;
}

void SessionManager::WriteSummary(const std::string& line) const {
    if (!line.empty()) platform::log::Info(controller_.LogSource, line);
}

// Does nothing while a sweeper is there, so a second call does not change the period. After
// StopSweeper it can be started again.
void SessionManager::StartSweeper(std::chrono::milliseconds period) {
    std::lock_guard lock(sweeperMutex_);
    if (sweeper_.joinable()) return;
    sweeperStop_ = false;
    sweeper_ = std::thread([this, period] {
        std::unique_lock lock(sweeperMutex_);
        // The wait gives false when the period has passed, which means sweep, and true once a stop
        // is asked for. The flag is checked before waiting, so a stop asked for during a sweep is
        // not missed.
        while (!sweeperWake_.wait_for(lock, period, [this] { return sweeperStop_; })) {
            // Released during the sweep, so that StopSweeper can set its flag without waiting for
            // the sweep to end.
            lock.unlock();
            Sweep();
            lock.lock();
        }
    });
}

void SessionManager::StopSweeper() {
    {
        std::lock_guard lock(sweeperMutex_);
        sweeperStop_ = true;
    }
    sweeperWake_.notify_all();
    // Joined without the lock, which the thread needs to see the flag and leave. This must not run
    // on the sweeper's own thread, and without a sweeper there is nothing to join.
    if (sweeper_.joinable()) sweeper_.join();
}

}  // namespace webform
