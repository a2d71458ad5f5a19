#pragma once

#include <exception>
#include <string>

/// What the user is told of an error, in the site's words: the text the framework's error display shows
/// (the controller's DescribeError) and pages compose into their own messages. Shows nothing itself.
namespace site {

/// The site's own errors (core/SiteErrors.h) by what went wrong; an error the database server raised by
/// what went wrong (its own text, in English, is for the log), and a database out of reach or too slow
/// alike whoever found it; every other error by its own text.
std::string UserTextOf(const std::exception& error);

}  // namespace site
