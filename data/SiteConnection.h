#pragma once

#include <string>
#include <vector>

#include "database/Connection.h"

/// The one way to a connection of the site's database, for the sessions, the background mail and the
/// questionnaire service alike.

/// The parameters of a connection to the site's database, read from the configuration now: the database,
/// its user and unscrambled password, and the driver settings the site's statements rely on.
std::vector<std::string> SiteConnectionParameters();

/// The parameters as above for a connect of `connection`, whose limits are set from the configuration
/// now too: how long the connect and each statement may take.
std::vector<std::string> SiteLogin(database::Connection& connection);

/// Makes `connection` one to the site's database: every connect logs in as SiteLogin says.
void UseSiteConnection(database::Connection& connection);
