#pragma once

#include <string>

namespace host {

/// A request's target split into path and query, both still percent-encoded
/// (decoding is the library's business).
struct RequestTarget {
    std::string path;
    /// What follows the first "?", without it.
    std::string query;

    /// Splits an origin-form target ("/a/b?x=1"); an absolute-form one
    /// ("http://host/a/b?x=1") loses its scheme and authority first.
    static RequestTarget FromUri(const std::string& uri);
};

}  // namespace host
