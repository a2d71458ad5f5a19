#include "services/MailOutbox.h"

#include <algorithm>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "data/SiteConnection.h"
#include "database/DatabaseError.h"
#include "services/EnviaEmail.h"

namespace {

constexpr auto kIdleWait = std::chrono::minutes(1);
// After the database failed the worker: a server that is down is not asked again at once.
constexpr auto kDatabaseRetry = std::chrono::seconds(30);
const char* const kSmtpPort = "25";

std::mutex runningMutex;
MailOutbox* running = nullptr;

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
    lines.push_back(text.substr(start));
    return lines;
}

std::string TextOf(const database::Value& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

std::int64_t NumberOf(const database::Value& value) {
    const auto* number = std::get_if<std::int64_t>(&value);
    return number ? *number : 0;
}

}  // namespace

MailOutbox::MailOutbox() {
    const std::lock_guard lock(runningMutex);
    running = this;
}

MailOutbox::~MailOutbox() {
    {
        const std::lock_guard lock(runningMutex);
        if (running == this) running = nullptr;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void MailOutbox::Enqueue(database::Connection& connection, const OutgoingMail& mail) {
    connection.Execute(
        "insert into FILA_EMAIL (CODIGO, CRIADO, PROXIMA_TENTATIVA, FORMATO, NOME_REMETENTE, NOME_DESTINATARIO, "
        "EMAIL_DESTINATARIO, COPIAS, ASSUNTO, CORPO) values (gen_id(GEN_FILA_EMAIL, 1), current_timestamp, "
        "current_timestamp, ?, ?, ?, ?, ?, ?, ?)",
        {mail.formato, mail.nomeRemetente, mail.nomeDestinatario, mail.emailDestinatario, mail.copias, mail.assunto,
         JoinedLines(mail.corpo)});
    WakeRunning();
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
    connection.OnLogin = [&connection](std::vector<std::string>& params) {
        params = SiteConnectionParameters();
        connection.SetConnectTimeout(site_settings::DatabaseConnectTimeoutSeconds());
        connection.SetStatementTimeout(std::chrono::seconds(site_settings::StatementTimeoutSeconds()));
    };
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        woken_ = false;
        lock.unlock();
        std::chrono::milliseconds wait;
        try {
            wait = SendDue(connection);
        } catch (const std::exception& error) {
            site::LogError(std::string("fila de e-mails: ") + error.what());
            connection.Close();
            wait = kDatabaseRetry;
        }
        lock.lock();
        wake_.wait_for(lock, wait, [this] { return stopping_ || woken_; });
    }
}

std::chrono::milliseconds MailOutbox::RetryDelay(std::int64_t attempts) const {
    std::chrono::milliseconds delay = schedule_.firstRetry;
    for (std::int64_t step = 1; step < attempts && delay < schedule_.longestRetry; ++step) delay *= 2;
    return std::min(delay, schedule_.longestRetry);
}

std::chrono::milliseconds MailOutbox::SendDue(database::Connection& connection) {
    const database::StatementResult due = connection.Execute(
        "select CODIGO, TENTATIVAS, FORMATO, NOME_REMETENTE, NOME_DESTINATARIO, EMAIL_DESTINATARIO, COPIAS, "
        "ASSUNTO, CORPO, datediff(millisecond from CRIADO to current_timestamp) from FILA_EMAIL "
        "where SITUACAO='P' and PROXIMA_TENTATIVA <= current_timestamp order by CODIGO");
    for (const auto& row : due.Rows) {
        Schedule schedule;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) return {};
            schedule = schedule_;
        }
        const std::int64_t code = NumberOf(row[0]);
        const auto values = SiteConfiguration::Values();
        const bool sent = EnviaEmail(values->smtp, TextOf(row[2]), TextOf(row[3]), values->EmailPrincipal,
                                     TextOf(row[4]), TextOf(row[5]), TextOf(row[6]), values->UsuarioEmail,
                                     values->SenhaEmail, kSmtpPort, TextOf(row[7]), SplitLines(TextOf(row[8])));
        if (sent) {
            connection.Execute("delete from FILA_EMAIL where CODIGO=?", {code});
            site::LogInfo("fila de e-mails: e-mail " + std::to_string(code) + " enviado");
            continue;
        }
        const std::int64_t attempts = NumberOf(row[1]) + 1;
        const std::string failure = "o servidor de e-mail " + values->smtp + " não aceitou a mensagem";
        if (std::chrono::milliseconds(NumberOf(row[9])) >= schedule.giveUpAfter) {
            connection.Execute("update FILA_EMAIL set SITUACAO='F', TENTATIVAS=?, ULTIMO_ERRO=? where CODIGO=?",
                               {attempts, failure, code});
            site::LogError("fila de e-mails: e-mail " + std::to_string(code) + " abandonado após " +
                           std::to_string(attempts) + " tentativas: " + failure);
            continue;
        }
        const auto delay = RetryDelay(attempts);
        connection.Execute(
            "update FILA_EMAIL set TENTATIVAS=?, ULTIMO_ERRO=?, "
            "PROXIMA_TENTATIVA=dateadd(cast(? as bigint) millisecond to current_timestamp) where CODIGO=?",
            {attempts, failure, static_cast<std::int64_t>(delay.count()), code});
        site::LogError("fila de e-mails: e-mail " + std::to_string(code) + " não enviado (tentativa " +
                       std::to_string(attempts) + "): " + failure + "; nova tentativa em " +
                       std::to_string(delay.count() / 1000) + " s");
    }
    const database::StatementResult next = connection.Execute(
        "select datediff(millisecond from current_timestamp to min(PROXIMA_TENTATIVA)) from FILA_EMAIL "
        "where SITUACAO='P'");
    if (next.Rows.empty() || database::IsNull(next.Rows[0][0])) return kIdleWait;
    const std::chrono::milliseconds until(std::max<std::int64_t>(NumberOf(next.Rows[0][0]), 0));
    return std::min<std::chrono::milliseconds>(until, kIdleWait);
}
