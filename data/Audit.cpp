/*
 * Writes audit entries and builds the query that lists them. The table kCodes ties each kind to
 * its stored code and serves both directions as well as the list of kinds, so the codes live in
 * one place. RecordAuditEntry cuts texts to their columns, inserts the row and leaves the log line
 * to the commit; OpenAuditEntries shapes its order to the filter so that an index can deliver the
 * rows.
 */
#include "data/Audit.h"

#include <array>
#include <utility>

#include "core/SiteLog.h"
#include "data/RowValues.h"

using namespace row_values;

namespace {

// As long as the columns: a longer object or login is cut, never refused with its change.
constexpr std::size_t kObjectCharacters = 250;
constexpr std::size_t kLoginCharacters = 30;
constexpr std::size_t kAddressCharacters = 45;

// The order here is the one AuditKinds gives. A new kind needs a row and a size one higher;
// without the row AuditKindCode returns an empty text. Rows already stored hold these codes, so
// AuditKindOf would no longer recognise them after a code is changed.
const std::array<std::pair<AuditKind, const char*>, 13> kCodes{{
    {AuditKind::AccountInserted, "CONTA_INCLUIDA"},
    {AuditKind::AccountChanged, "CONTA_ALTERADA"},
    {AuditKind::AccountDeleted, "CONTA_EXCLUIDA"},
    {AuditKind::MembershipAdded, "GRUPO_DA_CONTA_INCLUIDO"},
    {AuditKind::MembershipRemoved, "GRUPO_DA_CONTA_RETIRADO"},
    {AuditKind::GrantAdded, "PERMISSAO_CONCEDIDA"},
    {AuditKind::GrantRemoved, "PERMISSAO_RETIRADA"},
    {AuditKind::GroupInserted, "GRUPO_INCLUIDO"},
    {AuditKind::GroupChanged, "GRUPO_ALTERADO"},
    {AuditKind::GroupDeleted, "GRUPO_EXCLUIDO"},
    {AuditKind::PublicationAuthorised, "PUBLICACAO_AUTORIZADA"},
    {AuditKind::PublicationWithdrawn, "PUBLICACAO_RETIRADA"},
    {AuditKind::ProductDeleted, "PRODUTO_EXCLUIDO"},
}};

/// The text cut to that many characters (UTF-8).
std::string Limited(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character already counted, so a cut never falls
        // inside one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // With a limit of 2, "aéb" counts a at byte 0 and é at byte 1, skips byte 2 and stops at b
        // on byte 3: the first three bytes, "aé", remain.
        if (count++ == characters) return text.substr(0, i);
    }
    return text;
}

database::Value TextOrNull(const std::string& text) {
    return text.empty() ? database::Value{} : database::Value{text};
}

}  // namespace

const std::vector<AuditKind>& AuditKinds() {
    // Built at the first call and kept for the rest of the run, so the reference handed out stays
    // valid.
    static const std::vector<AuditKind> kinds = [] {
        std::vector<AuditKind> all;
        for (const auto& [kind, code] : kCodes) all.push_back(kind);
        return all;
    }();
    return kinds;
}

std::string AuditKindCode(AuditKind kind) {
    for (const auto& [known, code] : kCodes)
        if (known == kind) return code;
    return {};
}

std::optional<AuditKind> AuditKindOf(const std::string& code) {
    for (const auto& [kind, known] : kCodes)
        if (code == known) return kind;
    return std::nullopt;
}

std::string AuditObject(std::string_view what, std::int64_t code, const std::string& name) {
    return std::string(what) + " " + std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

void RecordAuditEntry(database::Executor on, const AuditActor& actor, const AuditEntry& entry) {
    // Login and object are cut once, for the row and the log line alike. The log line keeps the
    // address at full length.
    const std::string login = Limited(actor.login, kLoginCharacters);
    const std::string object = Limited(entry.object, kObjectCharacters);
    on.Execute(
        "insert into AUDITORIA (CODIGO, SISTEMA, EMPRESA, MOMENTO, USUARIO, LOGIN, ENDERECO, TIPO, OBJETO, "
        "ANTES, DEPOIS) values (gen_id(GEN_AUDITORIA, 1), ?, ?, localtimestamp, ?, ?, ?, ?, ?, ?, ?)",
        {Sistema(), Empresa(), std::int64_t{actor.codigo}, login,
         TextOrNull(Limited(actor.endereco, kAddressCharacters)), AuditKindCode(entry.kind), object,
         TextOrNull(entry.before), TextOrNull(entry.after)});
    // What changed stays in the table; the log names the change and who made it.
    on.AtCommit(
        [line = "auditoria: " + AuditKindCode(entry.kind) + ", " + object + ", por " + login +
                (actor.endereco.empty() ? std::string() : " de " + actor.endereco)] { site::LogInfo(line); });
}

void OpenAuditEntries(database::Query& query, const AuditFilter& filter, int skipped, int count) {
    // One text per filter, each with the index it is read through in the order it is listed.
    std::string sql =
        "select MOMENTO, LOGIN, ENDERECO, TIPO, OBJETO, ANTES, DEPOIS from AUDITORIA\n"
        "where SISTEMA=:SISTEMA and EMPRESA=:EMPRESA";
    // SISTEMA and EMPRESA are the same in all rows found, as are LOGIN or TIPO below when
    // filtered. They are named in the order only to match an index from its first column; CODIGO
    // does the sorting.
    std::string order = "order by SISTEMA desc, EMPRESA desc, ";
    // With both filters set the rows are read along LOGIN, and TIPO is only a condition.
    if (!filter.login.empty()) {
        sql += " and LOGIN=:LOGIN";
        order += "LOGIN desc, ";
    } else if (filter.kind) {
        order += "TIPO desc, ";
    }
    if (filter.kind) sql += " and TIPO=:TIPO";
    sql += "\n" + order + "CODIGO desc\nrows :PRIMEIRA to :ULTIMA";
    query.Close();
    query.SQL().SetText(sql);
    query.ParamByName("SISTEMA").SetAsInteger(kSistema);
    query.ParamByName("EMPRESA").SetAsInteger(std::get<std::int64_t>(Empresa()));
    // These tests repeat those that built the text: a parameter exists only where its condition
    // was added.
    if (!filter.login.empty()) query.ParamByName("LOGIN").SetAsString(filter.login);
    if (filter.kind) query.ParamByName("TIPO").SetAsString(AuditKindCode(*filter.kind));
    // The bounds count from 1 and both are included: skipping 40 and taking 20 asks for rows 41 to
    // 60.
    query.ParamByName("PRIMEIRA").SetAsInteger(skipped + 1);
    query.ParamByName("ULTIMA").SetAsInteger(skipped + count);
    query.Open();
}
