#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "questionnaire/ConnectionPool.h"
#include "webform/FormValues.h"
#include "webform/Response.h"

/// The companion service of the site, on the same database: the questionnaire
/// a product's answers are given in, the printable declaration, the public list
/// of declared products and the public verification of a declaration.
class QuestionnaireService {
  public:
    QuestionnaireService();

    /// Answers one request. Never throws: a failure becomes an error page.
    webform::Response Handle(const webform::Request& request);

  private:
    struct Access;

    webform::Response Questionnaire(const webform::Request& request, const webform::FormValues& values);
    webform::Response Answer(const webform::Request& request, const webform::FormValues& values);
    webform::Response Declaration(const webform::Request& request, const webform::FormValues& values);
    webform::Response PublicList(const webform::Request& request, const webform::FormValues& values);
    webform::Response Verification(const webform::Request& request, const webform::FormValues& values);
    webform::Response Index(const webform::Request& request);

    /// The access a questionnaire request's token gives to its product, or the refusal's text.
    std::optional<Access> CheckAccess(database::Connection& connection, const webform::FormValues& values,
                                      std::string& refusal);

    ConnectionPool pool_;
};

/// A whole decimal number of at most 9 digits, or nothing: a value of a request is never pasted into SQL.
std::optional<std::int32_t> StrictNumber(const std::string& text);
