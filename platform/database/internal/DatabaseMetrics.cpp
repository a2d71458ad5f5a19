/*
 * Counts and times database statements in the default metrics registry. The constructor registers
 * the metrics once, and Statement then picks the query or command group by looking at the SQL text
 * alone, through IsQuery. Each group holds a success counter, an error counter and a duration
 * histogram, so recording a statement needs no further lookup by name.
 */
#include "database/internal/DatabaseMetrics.h"
#include "common/KeptToTheEnd.h"

#include <cctype>

namespace database::internal {

namespace {

using platform::metrics::Registry;

// The word must be passed in lower case, since only the text is lowered. The character after it
// may not be a letter or digit: "SELECT*" matches "select", but "selection" does not. The casts
// are needed because the cctype functions are undefined for negative char values.
bool StartsWithWord(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t index = 0; index < word.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[index])) != word[index]) return false;
    return text.size() == word.size() || !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

}  // namespace

bool IsQuery(std::string_view sql) noexcept {
    // Each pass strips leading whitespace and then at most one comment. For a block comment, a
    // line comment and then "select", the third pass finds no comment and leaves the loop.
    for (;;) {
        while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
        if (sql.starts_with("--")) {
            const auto end = sql.find('\n');
            sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 1);
        } else if (sql.starts_with("/*")) {
            const auto end = sql.find("*/");
            // An unclosed comment leaves an empty view, which ends the loop and makes the text
            // count as a command.
            sql = end == std::string_view::npos ? std::string_view() : sql.substr(end + 2);
        } else {
            break;
        }
    }
    // "with" opens a common table expression, so it counts as a query; statements such as "insert"
    // or "execute procedure" do not.
    return StartsWithWord(sql, "select") || StartsWithWord(sql, "with");
}

// Initialization of a local static runs once even when several threads make the first call
// together.
DatabaseMetrics& DatabaseMetrics::Instance() {
    // Never destroyed: statements may still run while the library's statics go.
    static auto* instance = platform::KeptToTheEnd(new DatabaseMetrics);
    return *instance;
}

DatabaseMetrics::DatabaseMetrics()
    : cancelled_(Registry::Default().AddCounter(
          "database_statement_timeouts_total",
          "Comandos (instruções, confirmações, esperas por uma conexão) cancelados no tempo limite.")),
      cut_(Registry::Default().AddCounter(
          "database_connections_cut_total",
          "Conexões cortadas porque o servidor não respondeu nem ao cancelamento de um comando.")),
      poolWaitsTimedOut_(Registry::Default().AddCounter(
          "database_pool_wait_timeouts_total",
          "Pedidos de uma conexão que esperaram o tempo limite sem que uma ficasse livre.")),
      attachmentsOpened_(Registry::Default().AddCounter("database_pool_attachments_opened_total",
                                                        "Conexões abertas pelo reservatório.")),
      attachmentsBroken_(Registry::Default().AddCounter(
          "database_pool_attachments_broken_total",
          "Conexões do reservatório descartadas por falha (servidor reiniciado, conexão perdida).")) {
    Registry& registry = Registry::Default();
    // From a cached read of a few hundred microseconds to a statement cut at its limit.
    const std::vector<double> bounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                     0.1,    0.25,  0.5,    1,     2.5,  5,     10};
    // The two counters share one metric name and differ only in the result label, so adding them
    // gives all the statements of a kind.
    const auto kind = [&](const char* name) {
        return Kind{
            &registry.AddCounter("database_statements_total",
                                 "Instruções executadas, pelo tipo e pelo resultado.",
                                 {{"kind", name}, {"result", "ok"}}),
            &registry.AddCounter("database_statements_total",
                                 "Instruções executadas, pelo tipo e pelo resultado.",
                                 {{"kind", name}, {"result", "error"}}),
            &registry.AddHistogram("database_statement_duration_seconds",
                                   "Tempo de cada instrução, com a sua transação quando executada sozinha.",
                                   bounds, {{"kind", name}})};
    };
    query_ = kind("query");
    command_ = kind("command");
}

void DatabaseMetrics::Statement(std::string_view sql, std::chrono::steady_clock::duration took,
                                bool failed) noexcept {
    // Failed statements are timed as well, so the histogram covers both results.
    const Kind& kind = IsQuery(sql) ? query_ : command_;
    (failed ? kind.failed : kind.ok)->Add();
    // The bounds are in seconds, so the duration is converted to match: 3 ms is observed as 0.003,
    // between the bounds 0.0025 and 0.005.
    kind.seconds->Observe(std::chrono::duration<double>(took).count());
}

}  // namespace database::internal
