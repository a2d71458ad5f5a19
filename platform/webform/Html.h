#pragma once

#include <string>
#include <string_view>

namespace webform {

/// Text made safe for HTML element content and quoted attribute values.
std::string EscapeHtml(std::string_view text);
/// EscapeHtml(text) appended to out; with lineBreaks, a line break is written as "&#10;".
void AppendEscapedHtml(std::string& out, std::string_view text, bool lineBreaks = false);

/// A JavaScript (and JSON) string literal, quotes included. Also safe inside
/// an HTML <script> element: '<', '>' and '&' are written as \u escapes.
std::string JsString(std::string_view text);

/// Percent-decoding of a form field or query component ('+' is a blank).
std::string DecodeUrlComponent(std::string_view text);

/// Percent-encoding for a URL path or query component.
std::string EncodeUrlComponent(std::string_view text);

}  // namespace webform
