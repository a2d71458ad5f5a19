/*
 * Keeps an attachment's prepared statements in a list ordered by last use, with an index from SQL
 * text to list position. A process-wide counter tells the caches that a definition changed; each
 * compares it with its own copy at its next Find and empties itself then, so no cache touches
 * another's statements.
 */
#include "database/internal/StatementCache.h"

#include <atomic>

#include <ibase.h>

namespace database::internal {

namespace {

std::atomic<std::uint64_t> definitionsChanged{0};

}  // namespace

void StatementCache::DefinitionsChanged() { definitionsChanged.fetch_add(1, std::memory_order_relaxed); }

bool StatementCache::Keeps(unsigned type) {
    switch (type) {
        case isc_info_sql_stmt_select:
        case isc_info_sql_stmt_select_for_upd:
        case isc_info_sql_stmt_insert:
        case isc_info_sql_stmt_update:
        case isc_info_sql_stmt_delete:
        case isc_info_sql_stmt_exec_procedure:
            return true;
        default:
            return false;
    }
}

PreparedStatement* StatementCache::Find(const std::string& sql) {
    const std::uint64_t definitions = definitionsChanged.load(std::memory_order_relaxed);
    if (definitions != definitions_) {
        Clear();
        definitions_ = definitions;
    }
    const auto found = index_.find(sql);
    if (found == index_.end()) return nullptr;
    // Splicing moves the node without invalidating iterators, so the index entry stays correct.
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->second;
}

PreparedStatement* StatementCache::Keep(const std::string& sql, PreparedStatement&& statement) {
    if (capacity_ == 0 || !Keeps(statement.Type)) return nullptr;
    // An older entry for the same text must go first, or the emplace into the index would keep
    // pointing to it.
    Forget(sql);
    if (entries_.size() >= capacity_) {
        // The index key is a view of the entry's text, so it goes before the entry.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
    entries_.emplace_front(sql, std::move(statement));
    index_.emplace(entries_.front().first, entries_.begin());
    return &entries_.front().second;
}

bool StatementCache::ReadsOnly(const std::string& sql) {
    const PreparedStatement* statement = Find(sql);
    return statement != nullptr && statement->Type == isc_info_sql_stmt_select && !writers_.contains(sql);
}

void StatementCache::Forget(const std::string& sql) {
    const auto found = index_.find(sql);
    if (found == index_.end()) return;
    // Copied out because erasing the index entry invalidates found.
    const auto entry = found->second;
    index_.erase(found);
    entries_.erase(entry);
}

void StatementCache::DefinitionRan() {
    DefinitionsChanged();
    definitionRan_ = true;
}

void StatementCache::Clear() {
    index_.clear();
    entries_.clear();
}

}  // namespace database::internal
