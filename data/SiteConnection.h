#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "database/AttachmentPool.h"
#include "database/Connection.h"

/// The one way to a connection of the site's database, for the sessions, the background mail and the
/// questionnaire service alike: each library's connections borrow from its own pool of warm attachments.

/// The parameters of a connection to the site's database, read from the configuration now: the database,
/// its user and unscrambled password, and the driver settings the site's statements rely on.
std::vector<std::string> SiteConnectionParameters();

/// The parameters as above for a connect of `connection`, whose limits are set from the configuration
/// now too: how long the connect and each statement (and the wait for an attachment) may take; the pool's
/// size follows the configuration at the same time.
std::vector<std::string> SiteLogin(database::Connection& connection);

/// This library's pool of attachments to the site's database, made at its first use.
std::shared_ptr<database::AttachmentPool> SiteAttachments();

/// Makes `connection` one to the site's database: it borrows from SiteAttachments() and every borrow logs
/// in as SiteLogin says.
void UseSiteConnection(database::Connection& connection);

/// The same with every bound (the connect, each statement, the wait for an attachment) at most `limit`:
/// for the health check and the metrics, which must answer soon whatever the database does.
void UseSiteConnection(database::Connection& connection, std::chrono::seconds limit);

/// The library's health check: whether the site's database answers a trivial query on a pooled attachment
/// within a second. When it does not, why gets a short reason for the monitoring (never the server's text
/// or a path: those go to the operator's log, once when the database stops answering).
bool SiteDatabaseAnswers(std::string& why);

/// Once per library, on a thread of its own: an attachment of the pool runs the statements of a log-in
/// (the engine loaded, the statements prepared), so that the first visitor's log-in finds them ready.
/// What fails there goes to the log; the log-in itself tries again. Returns the warm-up's end, for whoever
/// must wait for it.
std::shared_future<void> WarmSiteLogIn();
