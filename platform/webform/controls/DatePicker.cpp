/*
 * Draws a date box and reads it back, keeping the value as "dd/mm/yyyy" whichever form the browser
 * uses. With calendar texts the box is a text input in that same form; without them it is a native
 * date input, so Render converts with ToIso and ReadSubmitted with FromIso. A text that is not
 * blank must then pass CheckedDate before SetDate stores it.
 */
#include "webform/controls/DatePicker.h"

#include "webform/Element.h"
#include "webform/FormValues.h"
#include "webform/Html.h"
#include "webform/Page.h"

namespace webform {

namespace {

// The caller must check the length first: the text is indexed up to from + count - 1 without a
// bounds test.
bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

bool ValidDay(int day, int month, int year) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A century year is leap only when 400 divides it: 29/02/2000 passes, 29/02/1900 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// "dd/mm/yyyy" of a real day, else empty.
std::string CheckedDate(const std::string& text) {
    // The size test comes first so that the indexing stays in range, and the digit tests keep stoi
    // below from throwing.
    if (text.size() != 10 || text[2] != '/' || text[5] != '/' || !Digits(text, 0, 2) || !Digits(text, 3, 2) ||
        !Digits(text, 6, 4))
        return {};
    const int day = std::stoi(text.substr(0, 2));
    const int month = std::stoi(text.substr(3, 2));
    const int year = std::stoi(text.substr(6, 4));
    return ValidDay(day, month, year) ? text : std::string();
}

// The browser's date box speaks ISO dates; the site shows day/month/year.
std::string ToIso(const std::string& date) {
    if (date.size() != 10 || date[2] != '/' || date[5] != '/') return {};
    return date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2);
}

std::string FromIso(const std::string& iso) {
    // Only the length and the dashes are checked here: "2024-02-30" becomes "30/02/2024", which
    // CheckedDate then refuses.
    if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return {};
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

template <std::size_t N>
std::string JsonStrings(const std::array<std::string, N>& texts) {
    std::string json = "[";
    for (std::size_t i = 0; i < N; ++i) json += (i ? "," : "") + JsString(texts[i]);
    return json + "]";
}

}  // namespace

void DatePicker::Render(RenderContext& context, Element& into) {
    const std::string shown = RejectedText() ? *RejectedText() : Date();
    // With the calendar, the box and its button stay together in one place of the layout.
    Element& input = calendar_ ? into.Add("span").Class("wf-date-box").Add("input").Class("wf-date")
                               : into.Add("input").Class("wf-date");
    if (calendar_) {
        input.Attribute("type", "text")
            .Attribute("value", shown)
            .Attribute("maxlength", "10")
            .Attribute("title", "Data no formato dd/mm/aaaa")
            .Attribute("data-wf-calendar",
                       "{\"months\":" + JsonStrings(calendar_->months) + ",\"days\":" + JsonStrings(calendar_->days) +
                           ",\"previousYear\":" + JsString(calendar_->previousYear) +
                           ",\"nextYear\":" + JsString(calendar_->nextYear) +
                           ",\"previousMonth\":" + JsString(calendar_->previousMonth) +
                           ",\"nextMonth\":" + JsString(calendar_->nextMonth) + "}");
    } else {
        input.Attribute("type", "date").Attribute("value", RejectedText() ? *RejectedText() : ToIso(Date()));
    }
    PrepareInput(context, input);
}

void DatePicker::ReadSubmitted(const FormValues& values, const std::string& id) {
    // A box absent from the post keeps its date, while a blank one clears it.
    if (!values.Has(id)) return;
    std::string text = values.Get(id);
    const auto first = text.find_first_not_of(' ');
    // Outer spaces are cut: in "  01/02/2024 " the first digit is at 2 and the last at 11, so 10
    // characters remain.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (!calendar_) text = FromIso(text);
    if (text.empty()) {
        SetDate({});
        return;
    }
    const std::string date = CheckedDate(text);
    if (date.empty())
        throw InputRefused("O campo \"" + FriendlyName() + "\" deve conter uma data válida no formato dd/mm/aaaa.");
    SetDate(date);
}

}  // namespace webform
