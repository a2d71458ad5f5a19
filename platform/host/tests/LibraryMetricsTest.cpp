/*
 * Checks the text that MergeLibraryMetrics makes of several libraries' metrics: samples gain a
 * library label, and those of one metric are gathered under a single heading.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/host/LibraryMetrics.h"

namespace host {
namespace {

TEST(LibraryMetricsTest, EachSampleIsLabelledAndEachMetricComesOnce) {
    // The last lines try the edges: text that is no sample, an empty line and a free comment must
    // vanish, while a sample without a TYPE stays, with its timestamp.
    const std::string site =
        "# HELP sessoes Sessões abertas.\n"
        "# TYPE sessoes gauge\n"
        "sessoes{tipo=\"anonima\"} 3\n"
        "sessoes{tipo=\"logada\"} 1\n"
        "# HELP consulta_segundos Tempo das consultas.\n"
        "# TYPE consulta_segundos histogram\n"
        "consulta_segundos_bucket{le=\"0.1\"} 2\n"
        "consulta_segundos_bucket{le=\"+Inf\"} 3\n"
        "consulta_segundos_sum 0.5\n"
        "consulta_segundos_count 3\n"
        "linha que não é amostra\n"
        "\n"
        "# um comentário qualquer\n"
        "sem_tipo 7 1700000000000\n";
    // sessoes comes again with another help text: the first help wins, and the sample joins the
    // site's group.
    const std::string service =
        "# HELP sessoes Outra ajuda, deixada de lado.\n"
        "# TYPE sessoes gauge\n"
        "sessoes{} 0\n"
        "# TYPE fila_email gauge\n"
        "fila_email 2";  // no final line break
    // Metrics keep the order in which they first appear. The library label goes before the
    // sample's own, empty braces leave no stray comma, and the quote in the second path comes out
    // escaped.
    EXPECT_EQ(MergeLibraryMetrics({{"/certificacao", site}, {"/velario\"x", service}}),
              "# HELP sessoes Sessões abertas.\n"
              "# TYPE sessoes gauge\n"
              "sessoes{library=\"/certificacao\",tipo=\"anonima\"} 3\n"
              "sessoes{library=\"/certificacao\",tipo=\"logada\"} 1\n"
              "sessoes{library=\"/velario\\\"x\"} 0\n"
              "# HELP consulta_segundos Tempo das consultas.\n"
              "# TYPE consulta_segundos histogram\n"
              "consulta_segundos_bucket{library=\"/certificacao\",le=\"0.1\"} 2\n"
              "consulta_segundos_bucket{library=\"/certificacao\",le=\"+Inf\"} 3\n"
              "consulta_segundos_sum{library=\"/certificacao\"} 0.5\n"
              "consulta_segundos_count{library=\"/certificacao\"} 3\n"
              "sem_tipo{library=\"/certificacao\"} 7 1700000000000\n"
              "# TYPE fila_email gauge\n"
              "fila_email{library=\"/velario\\\"x\"} 2\n");
    EXPECT_EQ(MergeLibraryMetrics({}), "");
    // A heading without samples is left out.
    EXPECT_EQ(MergeLibraryMetrics({{"/a", "# TYPE vazio counter\n"}}), "");
}

}  // namespace
}  // namespace host
