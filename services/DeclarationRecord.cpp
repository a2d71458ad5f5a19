/*
 * Turns a concluded declaration into a record that can be stored, fingerprinted and later compared
 * with the product as it is now. Registro builds the record, with the answers flattened to text,
 * and Grava fingerprints and inserts it. The comparisons parse that text back, so writer and
 * parser must keep the same field order and separators. EstadoAtual reads the product and its
 * latest declaration number, and EstadoDe decides from them without touching the database.
 */
#include "services/DeclarationRecord.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <algorithm>
#include <sstream>

#include "common/Text.h"

namespace declaration_record {

namespace {

// A field of a line: no tab or line break of its own.
std::string Plain(std::string text) {
    // Tabs and line breaks separate fields and rows in the stored text, so one inside an answer
    // would shift the fields after it: "Sim\tx" becomes "Sim x".
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return std::string(platform::text::TrimEnd(text));
}

std::string Iso(const database::DateTime& moment) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", moment.Year, moment.Month, moment.Day,
                  moment.Hour, moment.Minute, moment.Second);
    return text;
}

}  // namespace

std::string TextoDasRespostas(const std::vector<declaration_check::Resposta>& respostas) {
    std::string text;
    for (const auto& row : respostas)
        text += std::to_string(row.questao) + '\t' + Plain(row.resposta) + '\t' + Plain(row.obrigatorio) +
                '\t' + Plain(row.ngs2) + '\t' + Plain(row.requisito) + '\n';
    return text;
}

// Takes four tab-ended fields and leaves the rest of the line as the requirement. A line with
// fewer tabs, or whose question number does not parse, is dropped, so the result can be shorter
// than the text.
std::vector<declaration_check::Resposta> RespostasDoTexto(const std::string& texto) {
    std::vector<declaration_check::Resposta> respostas;
    std::istringstream lines(texto);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (int i = 0; i < 4; ++i) {
            const auto tab = line.find('\t', from);
            if (tab == std::string::npos) break;
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        if (fields.size() != 4) continue;
        // The requirement comes last in the text but second in the struct.
        declaration_check::Resposta row{fields[1], line.substr(from), fields[2], fields[3], 0};
        try {
            row.questao = std::stoi(fields[0]);
        } catch (const std::exception&) {
            continue;
        }
        respostas.push_back(std::move(row));
    }
    return respostas;
}

// Hashes the fields in a fixed order with line breaks between them. Changing the order, a
// separator or the date format would give existing records a different fingerprint.
std::string Impressao(const Declaracao& declaracao) {
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(std::to_string(declaracao.numero) + '\n' + std::to_string(declaracao.produto) + '\n' +
                  declaracao.autenticacao + '\n' + Iso(declaracao.data) + '\n' + declaracao.nivel + '\n' +
                  declaracao.respostas);
    // A record completed after the fact was fingerprinted before it held the company and the product.
    if (!declaracao.completadaDepois) {
        const ProductAndCompany& declarado = declaracao.declarado;
        for (const std::string* field :
             {&declarado.razaoSocial, &declarado.cnpj, &declarado.cidade, &declarado.uf, &declarado.nome,
              &declarado.versao, &declarado.ambiente})
            engine.update('\n' + *field);
    }
    return Poco::DigestEngine::digestToHex(engine.digest());
}

void Grava(database::Executor on, Declaracao declaracao) {
    declaracao.impressao = Impressao(declaracao);
    InsertDeclaration(on, declaracao);
}

// Number, date and authentication code stay at their defaults here; they enter the fingerprint, so
// they must be set before Grava.
Declaracao Registro(std::int32_t produto, const ProductNow& agora,
                    const std::vector<declaration_check::Resposta>& respostas, const std::string& nivel) {
    Declaracao declaracao;
    declaracao.produto = produto;
    declaracao.nivel = nivel;
    declaracao.respostas = TextoDasRespostas(respostas);
    declaracao.declarado = agora.dados;
    return declaracao;
}

bool RespostasMudaram(const Declaracao& declaracao, const std::vector<declaration_check::Resposta>& atuais) {
    const auto declaradas = RespostasDoTexto(declaracao.respostas);
    if (declaradas.size() != atuais.size()) return true;
    // Compares by position, so reordered questions count as a change. The current answer goes
    // through Plain because the stored one did; otherwise an answer with a line break would always
    // look changed.
    for (std::size_t i = 0; i < atuais.size(); ++i)
        if (declaradas[i].questao != atuais[i].questao || declaradas[i].resposta != Plain(atuais[i].resposta))
            return true;
    return false;
}

bool DadosMudaram(const Declaracao& declaracao, const ProductNow& agora) {
    return declaracao.declarado != agora.dados;
}

std::string NomeDoNivel(const std::string& nivel) {
    if (nivel == "1") return "NGS 1";
    if (nivel == "2") return "NGS 2";
    return "não escolhido";
}

// The order of the tests matters: replacement is checked first, so a deleted product's older
// declaration still reports its successor. For declaration 12, a latest number of 15 gives
// Substituida with 15; if the latest is 12 but the product holds no number, it is Suspensa.
Estado EstadoDe(const Declaracao& declaracao, const std::optional<ProductNow>& produto,
                std::optional<std::int32_t> ultimaDoProduto) {
    const std::int32_t atual =
        std::max(ultimaDoProduto.value_or(0), produto && produto->numero ? *produto->numero : 0);
    if (atual > declaracao.numero) return {Situacao::Substituida, atual};
    if (!produto) return {Situacao::ProdutoExcluido};
    if (produto->status != "1" || produto->numero != declaracao.numero) return {Situacao::Suspensa};
    if (produto->autorizado) return {Situacao::Autorizada};
    if (declaracao.publicacaoAutorizada == false) return {Situacao::PublicacaoRetirada};
    return {Situacao::AguardandoAnalise};
}

Estado EstadoAtual(database::Executor on, const Declaracao& declaracao) {
    return EstadoDe(declaracao, FindProduct(on, declaracao.produto),
                    LatestDeclarationNumberOf(on, declaracao.produto));
}

}  // namespace declaration_record
