#pragma once

#include <string>
#include <vector>

/// The login entries of a connection to the site's database, read from the configuration file now:
/// what every session's connection and the site's background work connect with.
std::vector<std::string> SiteConnectionParameters();
