#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/ClientDataSet.h"
#include "webform/controls/ListBox.h"

/// Two sorted lists side by side: at the left the catalogue items an owner
/// (a user, a group) lacks, at the right those it holds, with the four
/// buttons that move items between them. Items are known by their text
/// alone; the moves of a button are written through the membership dataset
/// in one unit of work, and the lists are rebuilt from the database after
/// every button.
class DualListTransfer {
  public:
    struct Elements {
        webform::ListBox* left = nullptr;
        webform::ListBox* right = nullptr;
        database::ClientDataSet* catalogue = nullptr;
        std::string catalogueKey;
        std::string catalogueDescription;
        /// The owner's memberships, each naming a catalogue key in membershipKey.
        database::ClientDataSet* memberships = nullptr;
        std::string membershipKey;
        std::string membershipName;  ///< the calculated name of the membership's item
        /// The owner is the current row of this dataset, known by its CODIGO.
        database::ClientDataSet* owners = nullptr;
        /// Fills a new membership row of owner for the catalogue key.
        std::function<void(database::DataSet& membership, std::int64_t key, std::int64_t owner)> fillNew;
        /// Rebuilds the two lists for the owner (the page's CarregaListas).
        std::function<void(std::int32_t owner)> reload;
        /// Shown instead of moving anything while the owner has no stored key yet.
        std::string ownerNotStored;
    };

    explicit DualListTransfer(Elements elements);

    /// ">": the selected items of the left list.
    void MoveSelected();
    /// ">>": every item of the left list.
    void MoveAll();
    /// "<": the selected items of the right list.
    void RemoveSelected();
    /// "<<": every membership of the owner, also one whose item left the catalogue.
    void RemoveAll();

    /// The right list: the name of every membership row, first to last.
    void FillAssigned();
    /// The left list: every catalogue description the right list does not hold.
    void FillUnassigned();

    /// The current owner's code.
    std::int32_t Owner() const;

  private:
    /// Whether the owner is a stored row; tells the user otherwise.
    bool OwnerStored() const;
    /// A button: the moves in one unit of work, on the owner's memberships as stored now, then the lists
    /// rebuilt (also when a move fails: the error goes on to the page's error display).
    void Act(const std::function<void()>& moves);
    /// The selected texts of the list; an empty selection is told.
    static std::vector<std::string> Selected(const webform::ListBox& list);
    void Grant(const std::vector<std::string>& texts);
    void Revoke(const std::vector<std::string>& texts);
    /// The key of the first catalogue row whose description equals text, ignoring case.
    std::optional<std::int64_t> CatalogueKey(const std::string& text) const;
    /// Moves the memberships to the owner's row of key; false when there is none.
    bool FindMembership(std::int64_t key);

    Elements elements_;
};
