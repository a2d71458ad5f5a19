#pragma once

#include <string>

#include "common/Metrics.h"

namespace platform::metrics::testing {

/// A series' value in this program's registry now, the series as the text writes it
/// (`name{label="value"}`); 0 when it is not there.
inline double MetricValue(const std::string& series) {
    const std::string text = Registry::Default().Render();
    const auto at = text.find("\n" + series + " ");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + series.size() + 2));
}

}  // namespace platform::metrics::testing
