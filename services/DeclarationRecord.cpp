#include "services/DeclarationRecord.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <sstream>

#include "common/Text.h"

namespace declaration_record {

namespace {

// A field of a line: no tab or line break of its own.
std::string Plain(std::string text) {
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
        text += std::to_string(row.questao) + '\t' + Plain(row.resposta) + '\t' + Plain(row.obrigatorio) + '\t' +
                Plain(row.ngs2) + '\t' + Plain(row.requisito) + '\n';
    return text;
}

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

std::string Impressao(const Declaracao& declaracao) {
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(std::to_string(declaracao.numero) + '\n' + std::to_string(declaracao.produto) + '\n' +
                  declaracao.autenticacao + '\n' + Iso(declaracao.data) + '\n' + declaracao.nivel + '\n' +
                  declaracao.respostas);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

void Grava(database::Executor on, Declaracao declaracao) {
    declaracao.impressao = Impressao(declaracao);
    InsertDeclaration(on, declaracao);
}

bool RespostasMudaram(const Declaracao& declaracao, const std::vector<declaration_check::Resposta>& atuais) {
    const auto declaradas = RespostasDoTexto(declaracao.respostas);
    if (declaradas.size() != atuais.size()) return true;
    for (std::size_t i = 0; i < atuais.size(); ++i)
        if (declaradas[i].questao != atuais[i].questao || declaradas[i].resposta != Plain(atuais[i].resposta))
            return true;
    return false;
}

}  // namespace declaration_record
