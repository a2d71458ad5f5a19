#pragma once

namespace database {

/// How Locate compares text values.
struct LocateOptions {
    bool CaseInsensitive = false;
    /// The field's value need only begin with the given text.
    bool PartialKey = false;
};

}  // namespace database
