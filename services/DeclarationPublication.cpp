/*
 * Carries a publication decision through three steps on one executor: an audit entry, the mark on
 * the current declaration, then a queued mail to the company. An early return ends the chain but
 * keeps the steps already done. The product's own row is read here, not written.
 */
#include "services/DeclarationPublication.h"

#include "core/SiteLog.h"
#include "data/Declarations.h"
#include "data/Products.h"
#include "services/Audit.h"
#include "services/DeclarationMails.h"
#include "services/MailOutbox.h"

namespace declaration_publication {

void PublicacaoAlterada(database::Executor on, std::int32_t produto, bool autorizada) {
    const auto product = FindProduct(on, produto);
    // Every decision goes into the audit trail, with or without a declaration to publish.
    RecordAudit(on, autorizada ? AuditKind::PublicationAuthorised : AuditKind::PublicationWithdrawn,
                AuditObject("produto", produto, product ? product->dados.nome : std::string()),
                autorizada ? "AUTORIZADO1: 0" : "AUTORIZADO1: 1", autorizada ? "AUTORIZADO1: 1" : "AUTORIZADO1: 0");
    if (!product || product->status != "1" || !product->numero) return;
    const auto declaracao = DeclarationByNumber(on, *product->numero);
    // The number alone is not enough: a declaration that belongs to another product must not be
    // marked.
    if (!declaracao || declaracao->produto != produto) return;
    SetDeclarationPublication(on, declaracao->numero, autorizada);
    const auto conta = FindProductOwnerAccount(on, produto);
    // Without an address the mark above still stands; just the mail is left out.
    if (!conta || conta->email.empty()) {
        site::LogWarning("produto " + std::to_string(produto) +
                         ": a empresa não tem e-mail para o aviso da publicação");
        return;
    }
    MailOutbox::Enqueue(on, autorizada ? declaration_mails::PublicacaoAutorizada(*conta, *declaracao)
                                       : declaration_mails::PublicacaoRetirada(*conta, *declaracao));
}

}  // namespace declaration_publication
