#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

/// The metrics texts of the libraries (Prometheus's text format) as one:
/// each sample gets the label library="<its library's label>", and a metric
/// that several libraries report (the framework's, say) comes once, with its
/// help and type, followed by every library's samples. Lines that are no
/// comment and no sample are left out. texts: label, text.
std::string MergeLibraryMetrics(const std::vector<std::pair<std::string, std::string>>& texts);

}  // namespace host
