// The framework's reading of what a browser sends: urlencoded bodies and
// queries (FormValues::Parse) and cookies (Request::Cookie). An input is a
// field name, a value (each ended by a lone backslash, as FuzzedDataProvider
// reads strings) and the rest as a form or cookie text as sent. Whatever that
// text holds, a field encoded as a browser encodes it and put before or after
// it must come back exactly, and so must a cookie put first.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "webform/FormValues.h"
#include "webform/Html.h"
#include "webform/Response.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "\n==== FUZZ FAULT: %s\n", what.c_str());
    std::abort();
}

void CheckConsistent(const webform::FormValues& values, const std::string& name) {
    const std::vector<std::string> all = values.GetAll(name);
    if (values.Has(name) == all.empty()) Fail("Has() and GetAll() disagree on a field");
    if (values.Get(name) != (all.empty() ? std::string() : all.front()))
        Fail("Get() is not the first of GetAll()");
}

void CheckForm(const std::string& name, const std::string& value, const std::string& text) {
    const std::string field = webform::EncodeUrlComponent(name) + "=" + webform::EncodeUrlComponent(value);

    const webform::FormValues alone = webform::FormValues::Parse(text);
    CheckConsistent(alone, name);

    const webform::FormValues after = webform::FormValues::Parse(text + "&" + field);
    CheckConsistent(after, name);
    const std::vector<std::string> all = after.GetAll(name);
    if (all.empty() || all.back() != value) Fail("a field after other text did not come back whole");
    if (all.size() != alone.GetAll(name).size() + 1)
        Fail("a field after other text changed the fields before it");

    const webform::FormValues before = webform::FormValues::Parse(field + "&" + text);
    if (before.Get(name) != value) Fail("a field before other text did not come back whole");
}

void CheckCookies(const std::string& name, const std::string& value, const std::string& text) {
    webform::Request request;
    request.headers = {{"Cookie", text}};
    // What a cookie read from the text says must be in the text.
    const std::string read = request.Cookie(name);
    if (text.find(read) == std::string::npos) Fail("a cookie's value is not in the Cookie header");

    // A cookie pair's name has no '=', ';' or leading blank, its value no ';'.
    if (name.find_first_of("=;") != std::string::npos || name.starts_with(' ') ||
        value.find(';') != std::string::npos)
        return;
    request.headers = {{"Cookie", name + "=" + value + "; " + text}};
    if (request.Cookie(name) != value) Fail("the first cookie did not come back whole");
    request.headers = {{"Accept", "*/*"}, {"Cookie", text}, {"cookie", name + "=" + value}};
    const std::string fromEither = request.Cookie(name);
    if (fromEither != value && fromEither != read)
        Fail("a cookie of a second Cookie header came back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string name = input.ConsumeRandomLengthString(256);
    const std::string value = input.ConsumeRandomLengthString(1024);
    const std::string text = input.ConsumeRemainingBytesAsString();
    CheckForm(name, value, text);
    CheckCookies(name, value, text);
    return 0;
}
