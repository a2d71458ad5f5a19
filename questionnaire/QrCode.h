#pragma once

#include <string>
#include <vector>

#include "webform/Element.h"

/// QR codes, so that a printed page's address can be followed with a phone.
namespace qr_code {

/// The dark modules of the text's QR code (libqrencode, error correction M), row by row; empty when the
/// text cannot be encoded.
std::vector<std::vector<bool>> Modules(const std::string& text);

/// The text's QR code drawn as inline SVG (a quiet zone of four modules, each module `moduleSize` pixels),
/// named for readers by `label`. Adds nothing when the text cannot be encoded.
void AddTo(webform::Element& into, const std::string& text, const std::string& label, int moduleSize = 3);

}  // namespace qr_code
