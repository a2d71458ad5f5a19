#pragma once

#include <string>
#include <vector>

#include "core/SiteConfiguration.h"

/// Sends one e-mail through the mail server the published settings name (smtp, SegurancaEmail,
/// CertificadoCAEmail), from the configured sender address, with the configured login: EnviaEmail with
/// the site's settings. True when the server accepted it; settings that name no server are logged and
/// give false. Never throws.
bool EnviaEmailDoSite(const SiteValues& values, const std::string& formato, const std::string& nomeRemetente,
                      const std::string& nomeDestinatario, const std::string& emailDestinatario,
                      const std::string& copias, const std::string& assunto,
                      const std::vector<std::string>& corpo);
