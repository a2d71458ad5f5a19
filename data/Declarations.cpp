#include "data/Declarations.h"

#include "data/RowValues.h"

using namespace row_values;

namespace {

std::optional<Declaracao> FirstRecord(const database::StatementResult& result) {
    if (result.Rows.empty()) return std::nullopt;
    const auto& row = result.Rows.front();
    Declaracao declaracao;
    declaracao.numero = static_cast<std::int32_t>(Integer(row[0]));
    declaracao.produto = static_cast<std::int32_t>(Integer(row[1]));
    declaracao.autenticacao = Trimmed(row[2]);
    declaracao.data = std::get<database::DateTime>(row[3]);
    declaracao.nivel = Trimmed(row[4]);
    declaracao.respostas = Text(row[5]);
    declaracao.impressao = Trimmed(row[6]);
    return declaracao;
}

const char* const kColumns =
    "select NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, RESPOSTAS, IMPRESSAO "
    "from CERT_DECLARACOES ";

}  // namespace

void InsertDeclaration(database::Executor on, const Declaracao& declaracao) {
    on.Execute(
        "insert into CERT_DECLARACOES (NUM_DECLARACAO, PRODUTO, AUTENTICACAO, DATA_DECLARACAO, NGS, "
        "RESPOSTAS, "
        "IMPRESSAO) values (?, ?, ?, ?, ?, ?, ?)",
        {std::int64_t{declaracao.numero}, std::int64_t{declaracao.produto}, declaracao.autenticacao,
         declaracao.data, declaracao.nivel, declaracao.respostas, declaracao.impressao});
}

std::optional<Declaracao> DeclarationByNumber(database::Executor on, std::int32_t numero) {
    return FirstRecord(on.Execute(std::string(kColumns) + "where NUM_DECLARACAO=?", {std::int64_t{numero}}));
}

std::optional<Declaracao> LatestDeclarationOf(database::Executor on, std::int32_t produto) {
    return FirstRecord(on.Execute(
        std::string(kColumns) + "where PRODUTO=? order by DATA_DECLARACAO desc, NUM_DECLARACAO desc rows 1",
        {std::int64_t{produto}}));
}
