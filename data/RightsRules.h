#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database/ClientDataSet.h"
#include "database/Transaction.h"

class TDM;

/// The write rule of the datasets that decide who may do what: accounts (CDSUsuarios), memberships
/// (CDSGruposUsu), groups (CDSGrupos) and grants (CDSGrpPermissoes). Each change they apply is written in a
/// unit of work (the page's, or one of its own) together with its audit entry and the raised change
/// counters of the accounts whose permissions it touches, so that their open sessions see it at their next
/// request; a group goes with its grants and memberships. The last account holding the right to administer
/// users or groups keeps it (site::LastHolderOfRight, nothing stored), and an account never deletes itself
/// (site::OwnAccountDeletion). A change the database refuses is told and dropped from its dataset, so that
/// no later change sends it again; a grid's rows are read again as stored, and an edited row goes back
/// into edit with what the user changed in it, for another try.
class RightsRules {
  public:
    explicit RightsRules(TDM& dm);
    RightsRules(const RightsRules&) = delete;
    RightsRules& operator=(const RightsRules&) = delete;

    /// Attaches the rule to the four datasets' post and delete events.
    void Attach();

    /// A group the rule deleted, with how many accounts were in it.
    struct GroupDeletion {
        std::int32_t codigo = 0;
        std::string descricao;
        std::size_t accounts = 0;
    };
    /// The group whose deletion was last committed, once; nothing when none was since.
    std::optional<GroupDeletion> TakeGroupDeletion();

  private:
    /// The fields of a row as text, in the dataset's order, without those an entry never shows.
    using RowTexts = std::vector<std::pair<std::string, std::string>>;
    /// A change as the dataset holds it before it is sent.
    struct Change {
        database::ClientDataSet* dataset = nullptr;
        database::UpdateKind kind = database::UpdateKind::Insert;
        RowTexts before;
        RowTexts after;
        /// Every data field of an edited row as read and as typed: what the user changed is given back
        /// when the database refuses it.
        std::vector<database::Value> original;
        std::vector<database::Value> typed;
    };

    void AfterPost(database::ClientDataSet& dataset);
    void BeforeDelete(database::ClientDataSet& dataset);
    void AfterDelete(database::ClientDataSet& dataset);

    /// Sends the change with what goes with it, in the page's unit of work or one of its own.
    void Apply(const Change& change);
    /// The change, its effects, its entry and the check of the administration rights, in the transaction;
    /// false when the database refused the change itself (nothing else is written then).
    bool Write(database::Transaction& transaction, const Change& change);
    /// The counters, the rows that go with it and the entry of an applied change.
    void Effects(database::Transaction& transaction, const Change& change);
    /// The database refused the change: told and dropped; a grid's rows read again as stored, and an edited
    /// row back in edit with what the user changed.
    void Refused(const Change& change);

    TDM& dm_;
    std::optional<Change> deleting_;
    std::optional<GroupDeletion> groupDeletion_;
};
