/*
 * Turns a text into a QR code and draws it as inline SVG. Modules asks libqrencode for the symbol
 * and reduces it to a square grid of dark and light; AddTo joins the dark modules of each row into
 * rectangles of a single path, over a white ground that includes the quiet zone. An empty grid
 * stands for a text that could not be encoded, and then nothing is drawn.
 */
#include "questionnaire/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace qr_code {

namespace {

// Counted in modules, on each of the four sides.
constexpr int kQuietZone = 4;

}  // namespace

std::vector<std::vector<bool>> Modules(const std::string& text) {
    // Version 0 lets the library choose the size that fits, and the last argument keeps upper and
    // lower case apart. The pointer frees the symbol on each way out.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    std::vector<std::vector<bool>> modules;
    if (!code) return modules;
    modules.assign(code->width, std::vector<bool>(code->width));
    // Bit 0 of each byte is the module's colour; the other bits say what the module is for.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) modules[y][x] = (code->data[y * code->width + x] & 1) != 0;
    return modules;
}

void AddTo(webform::Element& into, const std::string& text, const std::string& label, int moduleSize) {
    const auto modules = Modules(text);
    if (modules.empty()) return;
    // The drawing is measured in modules and scaled by the width and height: 21 modules give a
    // side of 29, and 87 pixels at 3 pixels each.
    const int side = static_cast<int>(modules.size()) + 2 * kQuietZone;
    // One path: each run of dark modules in a row is one rectangle.
    std::string path;
    for (std::size_t y = 0; y < modules.size(); ++y) {
        for (std::size_t x = 0; x < modules[y].size();) {
            if (!modules[y][x]) {
                ++x;
                continue;
            }
            std::size_t end = x;
            while (end < modules[y].size() && modules[y][end]) ++end;
            // A run from column 2 to 4 in row 0 gives "M6 4h3v1h-3z": start shifted by the quiet
            // zone, three right, one down, three back, close.
            const std::string run = std::to_string(end - x);
            path += "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h" + run +
                    "v1h-" + run + "z";
            x = end;
        }
    }
    const std::string pixels = std::to_string(side * moduleSize);
    webform::Element& svg =
        into.Add("svg")
            .Attribute("xmlns", "http://www.w3.org/2000/svg")
            .Attribute("viewBox", "0 0 " + std::to_string(side) + " " + std::to_string(side))
            .Attribute("width", pixels)
            .Attribute("height", pixels)
            .Attribute("role", "img")
            .Attribute("aria-label", label)
            .Attribute("shape-rendering", "crispEdges")
            .Class("qr");
    svg.Add("title").Text(label);
    svg.Add("rect")
        .Attribute("width", std::to_string(side))
        .Attribute("height", std::to_string(side))
        .Attribute("fill", "#FFFFFF");
    svg.Add("path").Attribute("d", path).Attribute("fill", "#000000");
}

}  // namespace qr_code
