#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <firebird/Interface.h>

#include "database/FieldDefinition.h"
#include "database/internal/FirebirdHandle.h"

namespace database::internal {

/// A statement prepared on an attachment, with what its runs read of it every time.
struct PreparedStatement {
    FirebirdHandle<Firebird::IStatement> Statement;
    FirebirdHandle<Firebird::IMessageMetadata> Input;
    FirebirdHandle<Firebird::IMessageMetadata> Output;
    std::vector<FieldDefinition> Columns;
    unsigned Type = 0;
    unsigned OutputCount = 0;
    unsigned OutputLength = 0;
};

/// The statements prepared on one attachment, by their text, for the next run of the same text: the
/// most recently used ones, at most a capacity of them. Only statements that read or write rows are kept.
/// A statement keeps the tables and triggers it was prepared against: once a definition ran on any
/// connection of the process (DefinitionsChanged), every cache prepares its statements anew. Used by the
/// attachment's one user.
class StatementCache {
  public:
    /// A definition (create, alter, drop) ran or was committed: what every cache keeps may be out of date.
    static void DefinitionsChanged();

    static constexpr std::size_t kCapacity = 64;

    explicit StatementCache(std::size_t capacity = kCapacity) : capacity_(capacity) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    /// The statement prepared for sql, now the most recently used; null when none is kept.
    PreparedStatement* Find(const std::string& sql);
    /// Keeps statement under sql when its type is one worth keeping (the least recently used one goes when
    /// full) and returns where it is kept; statement is left as it was when it is not kept.
    PreparedStatement* Keep(const std::string& sql, PreparedStatement&& statement);
    /// Frees the statement kept for sql, if any: its next run prepares it anew.
    void Forget(const std::string& sql);
    /// Frees every statement kept.
    void Clear();
    /// A definition ran on this attachment: DefinitionsChanged now and once more at the next commit
    /// (TakeDefinitionRan), when the others see it.
    void DefinitionRan();
    bool TakeDefinitionRan() { return std::exchange(definitionRan_, false); }
    std::size_t Size() const { return entries_.size(); }

    /// Whether a statement of this type (isc_info_sql_stmt_*) is kept.
    static bool Keeps(unsigned type);

    /// Whether sql is a query kept here that reads only, as far as is known: one that is not known to
    /// write (Writes), such as a selectable procedure that changes rows.
    bool ReadsOnly(const std::string& sql);
    /// sql was refused a read-only transaction: it is never run in one again.
    void Writes(const std::string& sql) { writers_.insert(sql); }

  private:
    using Entry = std::pair<std::string, PreparedStatement>;

    std::size_t capacity_;
    std::uint64_t definitions_ = 0;  ///< DefinitionsChanged's count when the statements were prepared
    bool definitionRan_ = false;
    std::list<Entry> entries_;  ///< most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  ///< views of the entries' texts
    std::unordered_set<std::string> writers_;  ///< queries that write, whether kept or not
};

}  // namespace database::internal
