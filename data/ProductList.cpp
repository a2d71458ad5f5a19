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
                                    kSearched + ") + (select count(*)" + kListed + "where " + kOrder +
                                    " is null) from RDB$DATABASE",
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
    std::int64_t before = 0;
    database::StatementResult equal;
    if (database::IsNull(name)) {
        equal = connection.Execute(std::string("select P.CODIGO") + kListed + "where " + kOrder +
                                   " is null order by " + kOrder);
    } else {
        before = RowsBefore(connection, orderField, Text(name));
        // Equal names in the order the pages read them.
        equal = connection.Execute(std::string("select P.CODIGO") + kListed + "where " + kOrder + " = " +
                                       kSearched + " order by " + kOrder,
                                   {name});
    }
    const auto place = std::find_if(equal.Rows.begin(), equal.Rows.end(),
                                    [&](const auto& row) { return Integer(row.at(0)) == key; });
    return before + (place == equal.Rows.end() ? 0 : place - equal.Rows.begin());
}
