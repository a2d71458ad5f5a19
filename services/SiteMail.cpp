/*
 * Sends one mail with the site's settings, parsing the mail server from them anew on each call. A
 * setting that cannot be parsed ends in the same false as a mail the server refused.
 */
#include "services/SiteMail.h"

#include <exception>

#include "core/SiteLog.h"
#include "services/EnviaEmail.h"
#include "services/MailServer.h"

bool EnviaEmailDoSite(const SiteValues& values, const std::string& formato, const std::string& nomeRemetente,
                      const std::string& nomeDestinatario, const std::string& emailDestinatario,
                      const std::string& copias, const std::string& assunto,
                      const std::vector<std::string>& corpo) {
    MailServer server;
    try {
        server = ParseMailServer(values.smtp, values.SegurancaEmail, values.CertificadoCAEmail);
    } catch (const std::exception& error) {
        site::LogError("e-mail \"" + assunto + "\" não enviado: " + error.what());
        // MailOutbox postpones the mail on this result, so it can still go out once the setting is
        // corrected.
        return false;
    }
    return EnviaEmail(server, formato, nomeRemetente, values.EmailPrincipal, nomeDestinatario,
                      emailDestinatario, copias, values.UsuarioEmail, values.SenhaEmail, assunto, corpo);
}
