/*
 * Takes one fully filled record, changes a single field of a copy and compares the fingerprint of
 * the copy with that of the original. The table of changes runs twice, first for an ordinary
 * record and then for one marked as completed later. In the first pass every change has to show in
 * the fingerprint; in the second only the fields flagged as held before may alter it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/DeclarationRecord.h"

namespace {

// Leaves completadaDepois alone, because the test sets it for each pass.
declaration_record::Declaracao Whole() {
    declaration_record::Declaracao record;
    record.numero = 7;
    record.produto = 500;
    record.autenticacao = "{A}";
    record.data = database::DateTime{2026, 12, 1, 10, 30, 0, 0};
    record.nivel = "2";
    record.respostas = "1\t1\t1\t0\tIdentificação única\n";
    record.declarado = {
        "Clínica Ágil Ltda", "12.345.678/0001-90", "Recife", "PE", "Prontuário", "1.0", "Web"};
    return record;
}

TEST(DeclarationRecord, TheFingerprintCoversEveryFieldOfTheRecordAndOfOneCompletedLaterOnlyWhatItHeldBefore) {
    using Field = std::function<void(declaration_record::Declaracao&)>;
    struct Case {
        const char* field;
        Field change;
        bool heldBefore;  // a field the record had before it held the company and the product
    };
    // In the last row "Recife" + "PE" and "Recif" + "ePE" both join to "RecifePE", so a
    // fingerprint taken over the bare joined text would not tell them apart.
    const std::vector<Case> cases = {
        {"number", [](auto& r) { r.numero = 8; }, true},
        {"product", [](auto& r) { r.produto = 501; }, true},
        {"code", [](auto& r) { r.autenticacao = "{B}"; }, true},
        {"date", [](auto& r) { r.data.Second = 1; }, true},
        {"level", [](auto& r) { r.nivel = "1"; }, true},
        {"answers", [](auto& r) { r.respostas = "1\t0\t1\t0\tIdentificação única\n"; }, true},
        {"company", [](auto& r) { r.declarado.razaoSocial = "Outra"; }, false},
        {"registry number", [](auto& r) { r.declarado.cnpj = "00.000.000/0001-00"; }, false},
        {"city", [](auto& r) { r.declarado.cidade = "Olinda"; }, false},
        {"state", [](auto& r) { r.declarado.uf = "PB"; }, false},
        {"product name", [](auto& r) { r.declarado.nome = "Prontuário Plus"; }, false},
        {"version", [](auto& r) { r.declarado.versao = "2.0"; }, false},
        {"environment", [](auto& r) { r.declarado.ambiente = "Linux"; }, false},
        // Fields that run together still differ.
        {"a letter moved between fields",
         [](auto& r) { r.declarado.cidade = "Recif", r.declarado.uf = "ePE"; }, false},
    };
    for (const bool completed : {false, true}) {
        declaration_record::Declaracao record = Whole();
        record.completadaDepois = completed;
        const std::string fingerprint = declaration_record::Impressao(record);
        EXPECT_EQ(fingerprint.size(), 64u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.field) + (completed ? ", completed later" : ""));
            // Each case starts from a fresh copy, so changes never add up.
            declaration_record::Declaracao changed = record;
            c.change(changed);
            // The right side is the expected answer. For "city" it is true in the first pass and
            // false in the second, where the fingerprint must stay the same; for "number" it is
            // true in both.
            EXPECT_EQ(declaration_record::Impressao(changed) != fingerprint, !completed || c.heldBefore);
        }
    }
}

}  // namespace
