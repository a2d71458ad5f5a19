#pragma once

#include <string>

#include "data/Declarations.h"
#include "data/MailQueue.h"
#include "data/Products.h"

/// The mails of a declaration, from "Certificação TAVO-KEM" at the configured sender address.
namespace declaration_mails {

/// "Nova Declaração de Conformidade", to the coordination (EmailPrincipal): the company `empresa` (as the
/// page names it) concluded the declaration.
OutgoingMail Notificacao(const std::string& empresa, const Declaracao& declaracao);
/// To the company's account: the secretariat authorised the declaration's publication.
OutgoingMail PublicacaoAutorizada(const ProductOwnerAccount& conta, const Declaracao& declaracao);
/// To the company's account: the secretariat withdrew the declaration's publication.
OutgoingMail PublicacaoRetirada(const ProductOwnerAccount& conta, const Declaracao& declaracao);

}  // namespace declaration_mails
