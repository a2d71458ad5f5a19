#pragma once

#include "database/PagedDataSet.h"

/// The staff's list of every company's products (CERT_PRODUTOS with their CERT_EMPRESAS): RAZAO_SOCIAL,
/// NOME, CODIGO, STATUS, AUTORIZADO1 of each product whose company exists, read a page at a time in the
/// order of the product's name as the database compares it (letter case and accents aside, through the
/// index of that order), equal names in the index's order. A product without a company is not listed.
class ProductListSource : public database::PagedDataSet::Source {
  public:
    std::int64_t Count(database::Connection& connection) override;
    database::StatementResult Rows(database::Connection& connection, const std::string& orderField,
                                   std::int64_t first, int count) override;
    std::int64_t RowsBefore(database::Connection& connection, const std::string& orderField,
                            const std::string& text) override;
    std::optional<std::int64_t> PositionOf(database::Connection& connection, const std::string& orderField,
                                           std::int64_t key) override;
    std::string KeyField() const override { return "CODIGO"; }
    std::string DefaultOrder() const override { return "NOME"; }
};
