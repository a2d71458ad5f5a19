#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/DateTime.h"
#include "database/Executor.h"

/// The queue of mail sent in the background (FILA_EMAIL): a row per mail, pending until it goes out or is
/// given up. Each throws DatabaseError.

/// A mail whose result nobody waits for. The sender's address, the mail server and its login are the
/// configured ones when it is sent.
struct OutgoingMail {
    std::string formato;
    std::string nomeRemetente;
    std::string nomeDestinatario;
    std::string emailDestinatario;
    std::string copias;
    std::string assunto;
    std::vector<std::string> corpo;
};

/// A pending mail as the queue holds it.
struct QueuedMail {
    std::int64_t codigo = 0;
    std::int64_t tentativas = 0;
    OutgoingMail mail;
    /// How long ago it was queued.
    std::chrono::milliseconds age{0};
    /// When it was due as read: a claim takes the row only while it is still so.
    database::DateTime proximaTentativa{};
};

/// Puts the mail in the queue, due at once.
void QueueMail(database::Executor on, const OutgoingMail& mail);
/// The pending mails that are due, oldest first.
std::vector<QueuedMail> DueMails(database::Executor on);
/// Takes the mail for the caller until `lease` has passed, so that no other outbox (of this host or
/// another) sends it meanwhile: true when its row was still as `queued` was read, false when another took
/// it, sent it or postponed it first. A caller that dies holding it lets the lease run out, and the mail
/// is due again.
bool ClaimQueuedMail(database::Executor on, const QueuedMail& queued, std::chrono::milliseconds lease);
/// The mail went out: its row goes.
void DeleteQueuedMail(database::Executor on, std::int64_t codigo);
/// The mail failed again: tried again after `delay`, its failure kept.
void PostponeQueuedMail(database::Executor on, std::int64_t codigo, std::int64_t tentativas,
                        const std::string& failure, std::chrono::milliseconds delay);
/// The mail is given up: its row stays, marked failed.
void GiveUpQueuedMail(database::Executor on, std::int64_t codigo, std::int64_t tentativas,
                      const std::string& failure);
/// How long until the next pending mail is due (0 when one is due); nothing when none is pending.
std::optional<std::chrono::milliseconds> NextQueuedMailDue(database::Executor on);
