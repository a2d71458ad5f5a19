/*
 * Moves items between a catalogue, shown on the left, and the current owner's memberships, shown
 * on the right. Each of the four moves first asks OwnerStored, then hands its work to Act, which
 * refreshes the memberships, runs the work as one unit and reloads the lists. List items carry
 * only their text, so CatalogueKey turns a text into a key and FindMembership puts the dataset on
 * the matching row. On a refill, FillAssigned has to run before FillUnassigned, which leaves out
 * what the right list already contains.
 */
#include "pages/administration/DualListTransfer.h"

#include "data/TDM.h"
#include "data/UnitOfWork.h"
#include "session/TUserSession.h"
#include "webform/Session.h"

namespace {

const char* const kNothingSelected = "Pelo menos um item da lista deve ser selecionado";

// Returns copies, so the texts outlive the reload that clears the lists.
std::vector<std::string> Texts(const webform::ListBox& list, bool selectedOnly) {
    std::vector<std::string> texts;
    for (const webform::ListBox::Item& item : list.Items())
        if (item.selected || !selectedOnly) texts.push_back(item.text);
    return texts;
}

}  // namespace

DualListTransfer::DualListTransfer(Elements elements) : elements_(std::move(elements)) {}

std::int32_t DualListTransfer::Owner() const {
    const database::ClientDataSet& owners = *elements_.owners;
    // 0 stands for "no owner": the dataset is closed or has no rows.
    if (!owners.Active() || owners.IsEmpty()) return 0;
    return static_cast<std::int32_t>(elements_.owners->FieldByName("CODIGO").AsInteger());
}

bool DualListTransfer::OwnerStored() const {
    // A row being inserted has no key yet: what it would hold would belong to code 0.
    const database::ClientDataSet& owners = *elements_.owners;
    // A row in Edit passes, because it is already stored and has its key; only Insert is turned
    // away.
    if (owners.Active() && !owners.IsEmpty() && owners.State() != database::DataSetState::Insert) return true;
    webform::Session::Current().ShowMessage(elements_.ownerNotStored);
    return false;
}

void DualListTransfer::MoveSelected() {
    if (!OwnerStored()) return;
    const std::vector<std::string> texts = Selected(*elements_.left);
    // Runs even when nothing was selected: Grant then has nothing to do, but the lists are still
    // brought up to date with what is stored.
    Act([&] { Grant(texts); });
}

void DualListTransfer::MoveAll() {
    if (!OwnerStored()) return;
    // Takes the whole left list, marked or not, and an empty list gives no message.
    const std::vector<std::string> texts = Texts(*elements_.left, false);
    Act([&] { Grant(texts); });
}

void DualListTransfer::RemoveSelected() {
    if (!OwnerStored()) return;
    const std::vector<std::string> texts = Selected(*elements_.right);
    Act([&] { Revoke(texts); });
}

void DualListTransfer::RemoveAll() {
    if (!OwnerStored()) return;
    Act([this] {
        database::ClientDataSet& memberships = *elements_.memberships;
        if (!memberships.Active()) return;
        // Every membership as stored, also one whose item left the catalogue; one the database refuses
        // comes back into the dataset, so each is deleted by its key, once.
        const database::Field& key = memberships.FieldByName(elements_.membershipKey);
        // The keys are gathered before the first delete because record numbers shift: with three
        // rows, deleting record 1 turns the old record 2 into 1, and a counter moving on to 2
        // would skip it.
        std::vector<std::string> keys;
        for (int record = 1; record <= memberships.RecordCount(); ++record)
            keys.push_back(memberships.RecordValue(record, key).AsString());
        for (const std::string& stored : keys)
            if (memberships.Locate(elements_.membershipKey, stored)) memberships.Delete();
    });
}

void DualListTransfer::Act(const std::function<void()>& moves) {
    database::ClientDataSet& memberships = *elements_.memberships;
    try {
        // The moves act on what is stored now, not on what the page showed: another session may have
        // moved the same items meanwhile.
        if (memberships.Active()) {
            memberships.Close();
            memberships.Open();
        }
        // One button, one unit of work: a move that may not be made (the last holder of a right) leaves
        // the others unmade too.
        UnitOfWork work(CurrentDM());
        // If a move throws, Commit is not reached, and work is destroyed before the catch block
        // runs, so the reload there comes after the unit has ended.
        moves();
        work.Commit();
    } catch (...) {
        // The lists show what is stored; what the unit rolled back leaves the memberships with them.
        elements_.reload(Owner());
        // Passed on after the reload, so the caller still learns that the move failed.
        throw;
    }
    elements_.reload(Owner());
}

std::vector<std::string> DualListTransfer::Selected(const webform::ListBox& list) {
    std::vector<std::string> texts = Texts(list, true);
    // Only tells the user; the empty result still goes back to the caller.
    if (texts.empty()) webform::Session::Current().ShowMessage(kNothingSelected);
    return texts;
}

void DualListTransfer::Grant(const std::vector<std::string>& texts) {
    const std::int32_t owner = Owner();
    database::ClientDataSet& memberships = *elements_.memberships;
    for (const std::string& text : texts) {
        const std::optional<std::int64_t> key = CatalogueKey(text);
        // A text no longer in the catalogue is skipped, and so is an item the owner already holds.
        // Granting "A" and "B" when "B" is held appends one row, for "A".
        if (!key || FindMembership(*key)) continue;
        memberships.Append();
        // Fills in the key and the owner between Append and Post, while the new row is still open
        // for writing.
        elements_.fillNew(memberships, *key, owner);
        memberships.Post();
    }
}

void DualListTransfer::Revoke(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        const std::optional<std::int64_t> key = CatalogueKey(text);
        // Delete acts on the current row, so it has to follow FindMembership directly, and only
        // when that found the row.
        if (key && FindMembership(*key)) elements_.memberships->Delete();
    }
}

std::optional<std::int64_t> DualListTransfer::CatalogueKey(const std::string& text) const {
    database::ClientDataSet& catalogue = *elements_.catalogue;
    if (!catalogue.Active()) return std::nullopt;
    const database::Field& key = catalogue.FieldByName(elements_.catalogueKey);
    const database::Field& description = catalogue.FieldByName(elements_.catalogueDescription);
    // Records count from 1. If two descriptions are the same text, the first one's key is
    // returned.
    for (int record = 1; record <= catalogue.RecordCount(); ++record)
        if (webform::ListBox::SameText(catalogue.RecordValue(record, description).AsString(), text))
            return catalogue.RecordValue(record, key).AsInteger();
    return std::nullopt;
}

bool DualListTransfer::FindMembership(std::int64_t key) {
    database::ClientDataSet& memberships = *elements_.memberships;
    // Locate takes the key as text, 42 as "42". On success the dataset is left on the row found,
    // which Revoke relies on.
    return memberships.Active() && memberships.Locate(elements_.membershipKey, std::to_string(key));
}

void DualListTransfer::FillAssigned() {
    webform::ListBox& right = *elements_.right;
    // Cleared before the Active test, so a closed dataset gives an empty list and not the previous
    // owner's items.
    right.Clear();
    const database::ClientDataSet& memberships = *elements_.memberships;
    if (!memberships.Active()) return;
    const database::Field& name = elements_.memberships->FieldByName(elements_.membershipName);
    for (int record = 1; record <= memberships.RecordCount(); ++record)
        right.AddItem(memberships.RecordValue(record, name).AsString());
}

void DualListTransfer::FillUnassigned() {
    webform::ListBox& left = *elements_.left;
    left.Clear();
    const database::ClientDataSet& catalogue = *elements_.catalogue;
    if (!catalogue.Active()) return;
    const database::Field& description = elements_.catalogue->FieldByName(elements_.catalogueDescription);
    for (int record = 1; record <= catalogue.RecordCount(); ++record) {
        const std::string text = catalogue.RecordValue(record, description).AsString();
        // With "A", "B" and "C" in the catalogue and "B" in the right list, "A" and "C" go to the
        // left. The comparison is by text, against the right list as it stands now.
        if (!elements_.right->Contains(text)) left.AddItem(text);
    }
}
