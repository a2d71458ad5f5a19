#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "questionnaire/ConnectionPool.h"
#include "questionnaire/TokenRefusals.h"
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

    /// The access a questionnaire request's token gives to its product, or the refusal's text; a refusal is
    /// counted against the client's address.
    std::optional<Access> CheckAccess(const webform::Request& request, database::Connection& connection,
                                      const webform::FormValues& values, std::string& refusal);
    /// Logs and counts a refused token of the client's address (never the token itself).
    void TokenRefused(const webform::Request& request, const std::string& product, const std::string& page);

    ConnectionPool pool_;
    TokenRefusals refusals_;
};

/// The numbers of the pages a pager links, in order: the first, the last and those within `around` of the
/// one shown.
std::vector<int> PagesLinked(int shown, int pages, int around);

/// A whole decimal number of at most 9 digits, or nothing: a value of a request is never pasted into SQL.
std::optional<std::int32_t> StrictNumber(const std::string& text);
