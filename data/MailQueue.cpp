/*
 * Keeps background mail in FILA_EMAIL, one row per mail, pending ('P') until it is deleted or
 * marked failed ('F'). A sender reads the due rows with DueMails, takes one with ClaimQueuedMail,
 * and then deletes, postpones or gives it up by its code. PROXIMA_TENTATIVA is both the time a
 * mail is due and the mark a claim checks: claiming moves it forward, so whoever read the old
 * value no longer matches the row. Due times are set and compared by the database's clock, so the
 * hosts' own clocks play no part.
 */
#include "data/MailQueue.h"

#include <algorithm>

#include "data/RowValues.h"
#include "database/DatabaseError.h"

using namespace row_values;

namespace {

// The newline goes between lines, not after the last: "a", "", "b" become "a\n\nb". A line that
// itself holds a newline comes back from SplitLines as two.
std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // What follows the last newline is a line too, even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line, so a body queued with no lines is read back with one.
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// SITUACAO and TENTATIVAS are left out of the insert, so the table itself has to supply them;
// DueMails finds the row only with SITUACAO 'P'.
void QueueMail(database::Executor on, const OutgoingMail& mail) {
    on.Execute(
        "insert into FILA_EMAIL (CODIGO, CRIADO, PROXIMA_TENTATIVA, FORMATO, NOME_REMETENTE, "
        "NOME_DESTINATARIO, "
        "EMAIL_DESTINATARIO, COPIAS, ASSUNTO, CORPO) values (gen_id(GEN_FILA_EMAIL, 1), current_timestamp, "
        "current_timestamp, ?, ?, ?, ?, ?, ?, ?)",
        {mail.formato, mail.nomeRemetente, mail.nomeDestinatario, mail.emailDestinatario, mail.copias,
         mail.assunto, JoinedLines(mail.corpo)});
}

// Only reads: two senders may get the same row, and ClaimQueuedMail decides between them. Row
// values are taken by position, so the select list and the indexes below must change together.
std::vector<QueuedMail> DueMails(database::Executor on) {
    const auto result = on.Execute(
        "select CODIGO, TENTATIVAS, FORMATO, NOME_REMETENTE, NOME_DESTINATARIO, EMAIL_DESTINATARIO, COPIAS, "
        "ASSUNTO, CORPO, cast(datediff(millisecond from CRIADO to current_timestamp) as bigint), "
        "PROXIMA_TENTATIVA from FILA_EMAIL "
        "where SITUACAO='P' and PROXIMA_TENTATIVA <= current_timestamp order by CODIGO");
    std::vector<QueuedMail> due;
    for (const auto& row : result.Rows)
        due.push_back({Integer(row[0]), Integer(row[1]),
                       OutgoingMail{Text(row[2]), Text(row[3]), Text(row[4]), Text(row[5]), Text(row[6]),
                                    Text(row[7]), SplitLines(Text(row[8]))},
                       std::chrono::milliseconds(Integer(row[9])), std::get<database::DateTime>(row[10])});
    return due;
}

bool ClaimQueuedMail(database::Executor on, const QueuedMail& queued, std::chrono::milliseconds lease) {
    try {
        // The update succeeds only against the due time that was read. With a lease of 60000 the
        // row becomes due a minute from now, and a second claim with the old time changes no row
        // and returns false.
        const auto result = on.Execute(
            "update FILA_EMAIL set PROXIMA_TENTATIVA=dateadd(cast(? as bigint) millisecond to current_timestamp) "
            "where CODIGO=? and SITUACAO='P' and PROXIMA_TENTATIVA=?",
            {static_cast<std::int64_t>(lease.count()), queued.codigo, queued.proximaTentativa});
        return result.RowsAffected == 1;
    } catch (const database::DatabaseError& error) {
        // Another outbox's claim of the same row, committed while this one waited for it.
        if (error.Kind() == database::ErrorKind::UpdateConflict) return false;
        throw;
    }
}

void DeleteQueuedMail(database::Executor on, std::int64_t codigo) {
    on.Execute("delete from FILA_EMAIL where CODIGO=?", {codigo});
}

// Stores `tentativas` as given, without adding to it, so the caller passes the new total. The
// delay counts from now and replaces the end of the claim's lease.
void PostponeQueuedMail(database::Executor on, std::int64_t codigo, std::int64_t tentativas,
                        const std::string& failure, std::chrono::milliseconds delay) {
    on.Execute(
        "update FILA_EMAIL set TENTATIVAS=?, ULTIMO_ERRO=?, "
        "PROXIMA_TENTATIVA=dateadd(cast(? as bigint) millisecond to current_timestamp) where CODIGO=?",
        {tentativas, failure, static_cast<std::int64_t>(delay.count()), codigo});
}

// 'F' takes the row out of DueMails, ClaimQueuedMail and NextQueuedMailDue, which all ask for 'P'.
void GiveUpQueuedMail(database::Executor on, std::int64_t codigo, std::int64_t tentativas,
                      const std::string& failure) {
    on.Execute("update FILA_EMAIL set SITUACAO='F', TENTATIVAS=?, ULTIMO_ERRO=? where CODIGO=?",
               {tentativas, failure, codigo});
}

std::optional<std::chrono::milliseconds> NextQueuedMailDue(database::Executor on) {
    // Milliseconds as a whole number: datediff gives them with a decimal place (numeric).
    const auto result = on.Execute(
        "select cast(datediff(millisecond from current_timestamp to min(PROXIMA_TENTATIVA)) as bigint) "
        "from FILA_EMAIL where SITUACAO='P'");
    // min() over no pending rows still returns one row, holding null.
    if (result.Rows.empty() || database::IsNull(result.Rows[0][0])) return std::nullopt;
    // An overdue mail gives a negative difference: -1500 becomes 0.
    return std::chrono::milliseconds(std::max<std::int64_t>(Integer(result.Rows[0][0]), 0));
}
