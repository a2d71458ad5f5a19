#pragma once

#include <exception>
#include <string>

/// How the site's own code speaks to the user of the request, without reaching into the web framework.
namespace site {

/// An alert for the user of the current request; nothing outside a request.
void ShowMessage(const std::string& text);

/// The framework's error display, for an error that a handler's guard caught: the error's own text
/// goes to the log with the session and the page, the user sees UserTextOf(error). A silent abort is
/// neither shown nor logged.
void ReportError(const std::exception& error);

/// What the user is told of an error. An error the database server raised is told by what went wrong,
/// in the site's words (its own text, in English, is for the log); every other error by its own text.
std::string UserTextOf(const std::exception& error);

}  // namespace site
