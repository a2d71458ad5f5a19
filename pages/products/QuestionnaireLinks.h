#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The links to the questionnaire service, which serves the questionnaire and
/// the printable declaration on the same database, and the rows it expects.
namespace questionnaire_links {

/// The service's base beside this site, ending in "/": on the request's host
/// when the site runs under a URL base (and the host is a plain name or
/// address); nothing otherwise.
std::optional<std::string> BaseBesideThisSite();

/// The service's base, ending in "/": beside this site when it runs under a
/// URL base, else the configured fallback base.
std::string Base();

/// Opens the questionnaire of the product for the user: creates the product's
/// questionnaire rows on first use, draws the user's access token and queues
/// the window "questionario". When no token could be drawn, shows "false" (as
/// the callers of GeraAcesso do) and opens nothing. Throws what the database throws.
void AbreQuestionario(std::int32_t produto, std::int32_t usuario);

/// Queues the window "declaracao" on the product's printable declaration, with the user's access token:
/// the print is its owner's until the secretariat publishes it. The user's live token is reused, so that
/// a questionnaire window open with it goes on; a new one is drawn only when it has expired. When none
/// could be drawn, shows "false" and opens nothing. Throws what the database throws.
void AbreDeclaracao(std::int32_t produto, std::int32_t usuario);

}  // namespace questionnaire_links
