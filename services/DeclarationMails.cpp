/*
 * Builds the mails about a declaration of conformity: one tells the coordination of a new
 * declaration, the others tell the company's account that publication was authorised or withdrawn.
 * Each function returns the finished message and sends nothing itself. They share the sender, the
 * signature and the product line, and both company mails go through ParaEmpresa, which fixes their
 * layout.
 */
#include "services/DeclarationMails.h"

#include "core/SiteConfiguration.h"
#include "services/DeclarationRecord.h"

namespace declaration_mails {

namespace {

const char* const kRemetente = "Certificação TAVO-KEM";
const char* const kAssinatura = "Site - Certificação TAVO-KEM";

// The product as it was declared: name, version, level and number.
std::string Produto(const Declaracao& declaracao) {
    const ProductAndCompany& declarado = declaracao.declarado;
    // An empty version drops its label and comma too: name "X", version "2.0" and number 7 begin
    // "X, versão 2.0, nível" and end "nº 7".
    return declarado.nome + (declarado.versao.empty() ? "" : ", versão " + declarado.versao) +
           ", nível de segurança " + declaration_record::NomeDoNivel(declaracao.nivel) +
           ", Declaração de Conformidade nº " + std::to_string(declaracao.numero);
}

// A mail to the company's account about its declaration: what happened, the product, what it means.
OutgoingMail ParaEmpresa(const ProductOwnerAccount& conta, const std::string& assunto,
                         const std::string& fato, const Declaracao& declaracao,
                         const std::string& consequencia) {
    // The values are matched to OutgoingMail's fields by position, so their order matters; the
    // inner braces hold the text's lines, with "" as a blank one.
    return {"TEXTO",
            kRemetente,
            conta.nome,
            conta.email,
            "",
            assunto,
            {fato, "Produto: " + Produto(declaracao) + ".", "", consequencia, "", kAssinatura}};
}

}  // namespace

OutgoingMail Notificacao(const std::string& empresa, const Declaracao& declaracao) {
    // The address comes from the site's configuration; the company appears only in the text.
    return {"TEXTO",
            kRemetente,
            "Coordenação Certificação",
            SiteConfiguration::Values()->EmailPrincipal,
            "",
            "Nova Declaração de Conformidade",
            {
                "A empresa " + empresa + " concluiu o preenchimento do questionário.",
                "Produto: " + Produto(declaracao) + ".",
                "",
                "Verificar e autorizar a publicação.",
                "",
                kAssinatura,
            }};
}

OutgoingMail PublicacaoAutorizada(const ProductOwnerAccount& conta, const Declaracao& declaracao) {
    // Neighbouring literals join into one string, so the space that ends a piece must stay.
    return ParaEmpresa(conta, "Publicação autorizada - Declaração de Conformidade",
                       "A secretaria da Certificação TAVO-KEM autorizou a publicação do produto declarado em "
                       "conformidade com a Fase I.",
                       declaracao,
                       "O produto consta agora na lista de sistemas em conformidade do site da Certificação "
                       "TAVO-KEM.");
}

OutgoingMail PublicacaoRetirada(const ProductOwnerAccount& conta, const Declaracao& declaracao) {
    return ParaEmpresa(
        conta, "Publicação retirada - Declaração de Conformidade",
        "A secretaria da Certificação TAVO-KEM retirou a publicação do produto declarado em "
        "conformidade com a Fase I.",
        declaracao,
        "O produto não consta mais na lista de sistemas em conformidade do site da Certificação "
        "TAVO-KEM. Em caso de dúvida, entre em contato com a coordenação da certificação.");
}

}  // namespace declaration_mails
