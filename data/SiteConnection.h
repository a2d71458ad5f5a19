#pragma once

#include <string>
#include <vector>

/// The parameters of a connection to the site's database, read from the
/// configuration now: the database, its user and unscrambled password, and
/// the driver settings the site's statements rely on.
std::vector<std::string> SiteConnectionParameters();
