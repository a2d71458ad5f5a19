#include "webform/controls/DatePicker.h"

namespace webform {

namespace {
// The browser speaks ISO dates; the site shows day/month/year.
std::string ToIso(const std::string& date) {
    if (date.size() != 10 || date[2] != '/' || date[5] != '/') return {};
    return date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2);
}
std::string FromIso(const std::string& iso) {
    if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return {};
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (iso[i] < '0' || iso[i] > '9') return {};
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}
}  // namespace

void DatePicker::Render(RenderContext& context, Element& into) {
    Element& input = into.Add("input")
                         .Class("wf-date")
                         .Attribute("type", "date")
                         .Attribute("value", RejectedText() ? *RejectedText() : ToIso(Date()));
    PrepareInput(context, input);
}

void DatePicker::ReadSubmitted(const FormValues& values, const std::string& id) {
    if (values.Has(id)) SetDate(FromIso(values.Get(id)));
}

}  // namespace webform
