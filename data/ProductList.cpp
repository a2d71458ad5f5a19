#include "data/ProductList.h"

#include <algorithm>
#include <cctype>

#include "data/RowValues.h"
#include "database/DatabaseError.h"

using namespace row_values;

namespace {

const char* const kListed = " from CERT_PRODUTOS P join CERT_EMPRESAS E on E.CODIGO = P.EMPRESA ";
// The order is the index IX_CERT_PRODUTOS_NOME's expression, word for word: the page is read along it.
const char* const kOrder = "P.NOME collate PT_BR";
// A search text as long as an edit box takes, compared in the order's collation.
const char* const kSearched = "cast(? as varchar(4000) character set ISO8859_1) collate PT_BR";
// Rows counted along the order's index, their companies hashed rather than looked up one by one.
const char* const kCountedAlongTheOrder = " PLAN HASH (P INDEX (IX_CERT_PRODUTOS_NOME), E NATURAL)";

void CheckOrder(const std::string& field) {
    std::string name = field;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != "NOME")
        throw database::DatabaseError(database::ErrorKind::Usage,
                                      "A lista de produtos só pode ser ordenada pelo nome do produto (NOME).");
}

}  // namespace

std::int64_t ProductListSource::Count(database::Connection& connection) {
    // Every row is counted, with the companies hashed: cheaper than a look-up of each product's company.
    return Integer(connection
                       .Execute(std::string("select count(*)") + kListed + "PLAN HASH (P NATURAL, E NATURAL)")
                       .Rows.at(0)
                       .at(0));
}

database::StatementResult ProductListSource::Rows(database::Connection& connection, const std::string& orderField,
                                                  std::int64_t first, int count) {
    CheckOrder(orderField);
    return connection.Execute(std::string("select E.RAZAO_SOCIAL, P.NOME, P.CODIGO, P.STATUS, P.AUTORIZADO1") +
                                  kListed + "order by " + kOrder + " rows ? to ?",
                              {first + 1, first + std::max(count, 1)});
}

std::int64_t ProductListSource::RowsBefore(database::Connection& connection, const std::string& orderField,
                                           const std::string& text) {
    CheckOrder(orderField);
    // Names come after no name: the products without one are before every text.
    return Integer(connection
                       .Execute(std::string("select (select count(*)") + kListed + "where " + kOrder + " < " +
                                    kSearched + kCountedAlongTheOrder + ") + (select count(*)" + kListed +
                                    "where " + kOrder + " is null) from RDB$DATABASE",
                                {text})
                       .Rows.at(0)
                       .at(0));
}

std::optional<std::int64_t> ProductListSource::PositionOf(database::Connection& connection,
                                                          const std::string& orderField, std::int64_t key) {
    CheckOrder(orderField);
    const auto found = connection.Execute(std::string("select P.NOME") + kListed + "where P.CODIGO = ?", {key});
    if (found.Rows.empty()) return std::nullopt;
    const database::Value& name = found.Rows.front().at(0);
    const bool unnamed = database::IsNull(name);
    const std::int64_t before = unnamed ? 0 : RowsBefore(connection, orderField, Text(name));
    std::vector<database::Value> parameters;
    if (!unnamed) parameters.push_back(name);
    const std::int64_t equal =
        Integer(connection
                    .Execute(std::string("select count(*)") + kListed + "where " + kOrder +
                                 (unnamed ? std::string(" is null") : std::string(" = ") + kSearched),
                             parameters)
                    .Rows.at(0)
                    .at(0));
    // Among equal names, its place is where the pages read it: they are read as the pages are.
    constexpr int kStep = 100;
    for (std::int64_t from = before; from < before + equal; from += kStep) {
        const auto rows = Rows(connection, orderField, from, static_cast<int>(std::min<std::int64_t>(kStep, before + equal - from)));
        for (std::size_t index = 0; index < rows.Rows.size(); ++index)
            if (Integer(rows.Rows[index].at(2)) == key) return from + static_cast<std::int64_t>(index);
        if (rows.Rows.empty()) break;
    }
    return before;
}
