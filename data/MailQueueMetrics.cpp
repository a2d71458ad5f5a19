/*
 * Counts the mail queue's rows by state and shows the counts as three gauges. A collector makes
 * one count and stores it in a shared reading, and each gauge only loads its own number from
 * there, so the gauges need no query of their own.
 */
#include "data/MailQueueMetrics.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

#include "data/RowValues.h"
#include "data/SiteConnection.h"

using namespace row_values;

// Pending is every row that is not failed: 10 rows with 2 marked 'F' give 8 pending. Retrying rows
// are included in pending, so adding the three numbers would count them twice. sum() over an empty
// table is null, which coalesce turns into 0.
MailQueueCounts CountQueuedMail(database::Executor on) {
    const auto result = on.Execute(
        "select count(*), "
        "coalesce(sum(iif(SITUACAO='P' and TENTATIVAS > 0, 1, 0)), 0), "
        "coalesce(sum(iif(SITUACAO='F', 1, 0)), 0) from FILA_EMAIL");
    const auto& row = result.Rows.at(0);
    const std::int64_t failed = Integer(row[2]);
    return {Integer(row[0]) - failed, Integer(row[1]), failed};
}

std::vector<platform::metrics::GaugeRegistration> ShowMailQueueInMetrics() {
    struct Reading {
        std::atomic<double> pending{NAN}, retrying{NAN}, failed{NAN};
    };
    // Shared by the collector and the gauges' functions, which go on using it after this function
    // has returned.
    const auto reading = std::make_shared<Reading>();
    auto& registry = platform::metrics::Registry::Default();
    std::vector<platform::metrics::GaugeRegistration> registrations;
    registrations.push_back(registry.AddCollector([reading] {
        Reading& now = *reading;
        // Cleared before connecting: if the connection or the count throws, the gauges show NaN
        // instead of the previous numbers.
        now.pending = now.retrying = now.failed = NAN;
        database::Connection connection;
        UseSiteConnection(connection, std::chrono::seconds(1));
        const MailQueueCounts counts = CountQueuedMail(database::Executor::ReadOnly(connection));
        now.pending = static_cast<double>(counts.pending);
        now.retrying = static_cast<double>(counts.retrying);
        now.failed = static_cast<double>(counts.failed);
    }));
    const auto gauge = [&](const char* name, const char* help, std::atomic<double> Reading::*value) {
        registrations.push_back(
            registry.AddGauge(name, help, {}, [reading, value] { return ((*reading).*value).load(); }));
    };
    gauge("site_mail_queue_pending", "E-mails na fila à espera de envio.", &Reading::pending);
    gauge("site_mail_queue_retrying", "E-mails na fila cujo envio já falhou ao menos uma vez.",
          &Reading::retrying);
    gauge("site_mail_queue_failed", "E-mails desistidos depois de falhas (ficam na fila, marcados).",
          &Reading::failed);
    return registrations;
}
