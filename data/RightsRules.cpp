/*
 * Turns each post or delete on four datasets into one database change with its side effects. The
 * event handlers describe the row in a Change and hand it to Apply, which runs Write in the page's
 * unit of work or in one of its own. Write sends the pending row, lets Effects raise counters and
 * record the audit entry, then checks that the protected rights still have a holder. A change the
 * database refuses skips Effects and goes to Refused, which cleans up the dataset and tells the
 * user. A deletion needs two events: BeforeDelete keeps the row in deleting_ while it can still be
 * read, and AfterDelete applies it.
 */
#include "data/RightsRules.h"

#include <string_view>

#include "core/SiteConfiguration.h"
#include "core/SiteErrors.h"
#include "data/AccountChanges.h"
#include "data/Accounts.h"
#include "data/Audit.h"
#include "data/Permissions.h"
#include "data/TDM.h"
#include "data/UnitOfWork.h"

namespace {

using database::UpdateKind;

// The rights no change may take from the last account that holds them.
constexpr std::int32_t kProtectedRights[] = {kAdministracaoDeUsuarios, kAdministracaoDeGrupos};

// The database's guard against two accounts with one login.
const char* const kLoginConstraint = "UQ_USUARIOS_LOGIN";

// An entry shows neither the scope every row shares nor a password.
bool Shown(const std::string& field) {
    return field != "SISTEMA" && field != "EMPRESA" && field != "SENHA";
}

// A field that is absent and one that is empty both give an empty text.
std::string TextOf(const std::vector<std::pair<std::string, std::string>>& row, std::string_view field) {
    for (const auto& [name, text] : row)
        if (name == field) return text;
    return {};
}

// An empty text, one that does not start with a number and one too large for a long all give 0, so
// a bad code never throws here.
std::int32_t CodeOf(const std::vector<std::pair<std::string, std::string>>& row, std::string_view field) {
    const std::string text = TextOf(row, field);
    try {
        return text.empty() ? 0 : static_cast<std::int32_t>(std::stol(text));
    } catch (const std::exception&) {
        return 0;
    }
}

/// "NOME: Ana; LOGIN: ANA": the fields of row that hold something, or with `other` those whose text differs
/// from it. The code is the object's own.
std::string Describe(const std::vector<std::pair<std::string, std::string>>& row,
                     const std::vector<std::pair<std::string, std::string>>* other = nullptr) {
    std::string text;
    for (const auto& [name, value] : row) {
        // With `other`, an emptied field is still listed, since only the difference counts. For
        // NOME changed from Ana to Ana Maria and LOGIN left at ANA, describing the old row against
        // the new gives "NOME: Ana", and the new against the old "NOME: Ana Maria".
        if (name == "CODIGO" || (other ? TextOf(*other, name) == value : value.empty())) continue;
        text += (text.empty() ? "" : "; ") + name + ": " + value;
    }
    return text;
}

/// "8 (Administração de grupos e permissões)".
std::string CodeAndName(std::int64_t code, const std::string& name) {
    return std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

// An unknown code gives an empty name, which CodeAndName then shows as the bare number.
std::string NameIn(const std::map<std::int64_t, std::string>& names, std::int64_t code) {
    const auto found = names.find(code);
    return found == names.end() ? std::string() : found->second;
}

}  // namespace

RightsRules::RightsRules(TDM& dm) : dm_(dm) {}

void RightsRules::Attach() {
    // The handlers keep `this` and the dataset's address, so the rule has to stay in place for as
    // long as these datasets can fire events.
    for (database::ClientDataSet* dataset :
         {&dm_.CDSUsuarios, &dm_.CDSGruposUsu, &dm_.CDSGrupos, &dm_.CDSGrpPermissoes}) {
        dataset->AfterPost = [this, dataset](database::DataSet&) { AfterPost(*dataset); };
        dataset->BeforeDelete = [this, dataset](database::DataSet&) { BeforeDelete(*dataset); };
        dataset->AfterDelete = [this, dataset](database::DataSet&) { AfterDelete(*dataset); };
    }
}

std::optional<RightsRules::GroupDeletion> RightsRules::TakeGroupDeletion() {
    std::optional<GroupDeletion> taken = std::move(groupDeletion_);
    // Moving out of an optional leaves it engaged, so without the reset a second call would report
    // the same deletion again, with an emptied description.
    groupDeletion_.reset();
    return taken;
}

void RightsRules::AfterPost(database::ClientDataSet& dataset) {
    // A row posted unchanged sends nothing.
    const database::RecordStatus status = dataset.UpdateStatus();
    if (status != database::RecordStatus::Inserted && status != database::RecordStatus::Modified) return;
    Change change;
    change.dataset = &dataset;
    change.kind = status == database::RecordStatus::Inserted ? UpdateKind::Insert : UpdateKind::Modify;
    for (const database::Field* field : dataset.Fields()) {
        if (field->Calculated()) continue;
        // original and typed take each data field, before the Shown filter, and stay parallel:
        // Refused walks the fields in the same order and pairs them by index. before and after
        // hold only what an audit entry may show.
        change.original.push_back(field->OldValue().Stored());
        change.typed.push_back(field->CurrentValue());
        if (!Shown(field->FieldName())) continue;
        if (change.kind == UpdateKind::Modify)
            change.before.emplace_back(field->FieldName(), field->OldValue().AsString());
        change.after.emplace_back(field->FieldName(), field->AsString());
    }
    Apply(change);
}

void RightsRules::BeforeDelete(database::ClientDataSet& dataset) {
    // Checked before the row leaves the dataset, while its CODIGO and LOGIN can still be read.
    // Without a codigoUsuario callback there is no current account to compare with.
    if (&dataset == &dm_.CDSUsuarios && dm_.owner_.codigoUsuario &&
        dataset.FieldByName("CODIGO").AsInteger() == dm_.owner_.codigoUsuario())
        throw site::OwnAccountDeletion(dataset.FieldByName("LOGIN").AsString());
    Change change;
    change.dataset = &dataset;
    change.kind = UpdateKind::Delete;
    for (const database::Field* field : dataset.Fields())
        if (!field->Calculated() && Shown(field->FieldName()))
            change.before.emplace_back(field->FieldName(), field->AsString());
    deleting_ = std::move(change);
}

void RightsRules::AfterDelete(database::ClientDataSet& dataset) {
    // Only the dataset that BeforeDelete recorded may use the kept row.
    if (!deleting_ || deleting_->dataset != &dataset) return;
    // Taken out and cleared before Apply, so that an exception there leaves no old row behind for
    // a later deletion.
    const Change change = std::move(*deleting_);
    deleting_.reset();
    Apply(change);
}

void RightsRules::Apply(const Change& change) {
    database::ClientDataSet& dataset = *change.dataset;
    // A row inserted and deleted again before it was sent: nothing for the database to know.
    if (dataset.ChangeCount() == 0) return;
    if (dm_.work_) {
        // The page's unit of work: what stops this change ends the unit, as any error would.
        if (!Write(dm_.work_->Transaction(), change)) Refused(change);
        return;
    }
    bool written = false;
    try {
        UnitOfWork work(dm_);
        written = Write(work.Transaction(), change);
        // A refused change leaves the unit uncommitted, and the unit ends with this block.
        if (written) work.Commit();
    } catch (...) {
        // Rolled back, so pending again: it goes, and the dataset shows what is stored.
        dataset.CancelUpdates();
        throw;
    }
    // Outside the try block, so the reread in Refused happens after this unit has ended.
    if (!written) Refused(change);
}

bool RightsRules::Write(database::Transaction& transaction, const Change& change) {
    database::Executor on(transaction);
    database::ClientDataSet& dataset = *change.dataset;
    // Rows that link an account to a group or a group to a permission: editing one can move a
    // right away from somebody, as a deletion can. Inserts, and edits of accounts or groups, skip
    // the check below.
    const bool memberships = &dataset == &dm_.CDSGruposUsu || &dataset == &dm_.CDSGrpPermissoes;
    const bool mayTakeAway =
        change.kind == UpdateKind::Delete || (change.kind == UpdateKind::Modify && memberships);
    const int edition = mayTakeAway ? site_settings::TipoVersao() : 0;
    // Rights that have a holder before the change. One that nobody held is not demanded
    // afterwards: with holders {5} for the first right and none for the second, only the first is
    // checked again.
    std::vector<std::int32_t> held;
    if (mayTakeAway)
        for (const std::int32_t right : kProtectedRights)
            if (!AccountsHolding(on, right, edition).empty()) held.push_back(right);

    // Sent before Effects, so a refused row gets no counter raised and no audit entry. The result
    // is the number of rows that failed.
    if (dataset.ApplyUpdates(-1, on) > 0) return false;
    Effects(transaction, change);

    // Checked after Effects, because a deleted group loses its grants and memberships only there;
    // earlier, accounts could still count as holders through them. The exception keeps the whole
    // unit from being committed.
    for (const std::int32_t right : held) {
        const std::vector<std::int32_t> holders = AccountsHolding(on, right, edition);
        if (holders.empty()) throw site::LastHolderOfRight(right, NameIn(PermissionNames(on), right));
        // Two changes that would each leave the other's account the last holder write the same rows here:
        // the second waits for the first and then fails, instead of both passing unseen.
        for (const std::int32_t holder : holders) RaiseAccountCounter(on, holder);
    }
    return true;
}

void RightsRules::Effects(database::Transaction& transaction, const Change& change) {
    database::Executor on(transaction);
    const database::ClientDataSet* dataset = change.dataset;
    const bool inserted = change.kind == UpdateKind::Insert;
    const bool deleted = change.kind == UpdateKind::Delete;
    // What a change is about is read from the row as it was for a deletion, as it is now otherwise.
    const auto& row = deleted ? change.before : change.after;
    const auto& old = change.before;
    AuditEntry entry{};

    if (dataset == &dm_.CDSUsuarios) {
        const std::int32_t account = CodeOf(row, "CODIGO");
        // No session can have read the permissions of an account that is only now being inserted.
        if (!inserted) RaiseAccountCounter(on, account);
        entry.kind = inserted  ? AuditKind::AccountInserted
                     : deleted ? AuditKind::AccountDeleted
                               : AuditKind::AccountChanged;
        entry.object = AuditObject("usuário", account, TextOf(row, "LOGIN"));
        // A deletion records the whole old row, an insertion the whole new one, and an edit only
        // the fields that differ, on both sides.
        entry.before = deleted ? Describe(old) : inserted ? std::string() : Describe(old, &change.after);
        entry.after = deleted    ? std::string()
                      : inserted ? Describe(change.after)
                                 : Describe(change.after, &old);
    } else if (dataset == &dm_.CDSGruposUsu) {
        const std::int32_t account = CodeOf(row, "USUARIO");
        const auto groups = GroupNames(on);
        const std::string group =
            AuditObject("grupo", CodeOf(row, "GRUPO"), NameIn(groups, CodeOf(row, "GRUPO")));
        RaiseAccountCounter(on, account);
        // Moving a membership from account 5 to account 9 changes what both may do, so both
        // counters are raised.
        if (change.kind == UpdateKind::Modify && CodeOf(old, "USUARIO") != account)
            RaiseAccountCounter(on, CodeOf(old, "USUARIO"));
        // An edited membership is entered as added, with the former group in before: moved from
        // group 3 to group 8, the entry has 3 before and 8 after.
        entry.kind = deleted ? AuditKind::MembershipRemoved : AuditKind::MembershipAdded;
        entry.object = AuditObject("usuário", account, AccountLogin(on, account).value_or(""));
        entry.before = deleted ? group
                       : inserted
                           ? std::string()
                           : AuditObject("grupo", CodeOf(old, "GRUPO"), NameIn(groups, CodeOf(old, "GRUPO")));
        entry.after = deleted ? std::string() : group;
    } else if (dataset == &dm_.CDSGrpPermissoes) {
        const std::int32_t group = CodeOf(row, "GRUPO");
        const auto permissions = PermissionNames(on);
        const std::string permission =
            AuditObject("permissão", CodeOf(row, "PERMISSAO"), NameIn(permissions, CodeOf(row, "PERMISSAO")));
        // A grant concerns everyone in the group, so the counters of all its members are raised; a
        // grant moved to another group does the same for the former group below.
        RaiseMembersCounters(on, group);
        if (change.kind == UpdateKind::Modify && CodeOf(old, "GRUPO") != group)
            RaiseMembersCounters(on, CodeOf(old, "GRUPO"));
        // As with memberships, an edited grant is entered as added, with the former permission in
        // before.
        entry.kind = deleted ? AuditKind::GrantRemoved : AuditKind::GrantAdded;
        entry.object = AuditObject("grupo", group, NameIn(GroupNames(on), group));
        entry.before = deleted    ? permission
                       : inserted ? std::string()
                                  : AuditObject("permissão", CodeOf(old, "PERMISSAO"),
                                                NameIn(permissions, CodeOf(old, "PERMISSAO")));
        entry.after = deleted ? std::string() : permission;
    } else {
        const std::int32_t group = CodeOf(row, "CODIGO");
        // Inserting or editing a group raises no counter; only its deletion does, further down.
        entry.kind = inserted  ? AuditKind::GroupInserted
                     : deleted ? AuditKind::GroupDeleted
                               : AuditKind::GroupChanged;
        entry.object = AuditObject("grupo", group, TextOf(row, "DESCRICAO"));
        entry.before = deleted ? Describe(old) : inserted ? std::string() : Describe(old, &change.after);
        entry.after = deleted    ? std::string()
                      : inserted ? Describe(change.after)
                                 : Describe(change.after, &old);
        if (deleted) {
            // The group's grants and memberships go with it; its members' sessions learn of it.
            const std::vector<GroupMember> members = MembersOf(on, group);
            const auto permissions = PermissionNames(on);
            std::string granted;
            for (const std::int32_t code : GrantsOf(on, group))
                granted += (granted.empty() ? "" : ", ") + CodeAndName(code, NameIn(permissions, code));
            std::string accounts;
            for (const GroupMember& member : members)
                accounts += (accounts.empty() ? "" : ", ") + CodeAndName(member.codigo, member.login);
            // Appends the lists to the deleted row's own fields, giving for example "DESCRICAO:
            // Suporte; usuários: 5 (ANA), 9 (RUI)". An empty list adds nothing.
            for (const auto& [what, list] :
                 {std::pair{"permissões", granted}, std::pair{"usuários", accounts}})
                if (!list.empty())
                    entry.before += (entry.before.empty() ? "" : "; ") + std::string(what) + ": " + list;
            // The members have to be known to be warned, so their counters are raised before the
            // memberships are deleted. The two lists above are read before that deletion for the
            // same reason.
            RaiseMembersCounters(on, group);
            DeleteGrantsAndMembershipsOf(on, group);
            // Published only at the commit, so a deletion that is rolled back is never reported.
            // In a page's unit that moment comes after this method has returned, hence the values
            // are captured by copy.
            on.AtCommit([this, deletion = GroupDeletion{group, TextOf(row, "DESCRICAO"), members.size()}] {
                groupDeletion_ = deletion;
            });
        }
    }
    // Recorded on the same transaction as the change, so that the entry and the change are stored
    // or undone together.
    RecordAuditEntry(on, dm_.owner_.actor ? dm_.owner_.actor() : AuditActor{}, entry);
}

void RightsRules::Refused(const Change& change) {
    database::ClientDataSet& dataset = *change.dataset;
    // Only the posted row is current; a deleted one is out of view.
    const bool loginTaken = &dataset == &dm_.CDSUsuarios && change.kind != UpdateKind::Delete &&
                            dataset.UpdateError().find(kLoginConstraint) != std::string::npos;
    const std::string table = dataset.UpdateTableName();
    // Drops the pending change; the update error and the table name have been read by now because
    // they belong to it.
    dataset.CancelUpdates();
    if (&dataset == &dm_.CDSUsuarios || &dataset == &dm_.CDSGrupos) {
        // The grid shows what is stored now (another session may have changed the row), on the same row.
        const std::string code =
            TextOf(change.kind == UpdateKind::Delete ? change.before : change.after, "CODIGO");
        dataset.Close();
        dataset.Open();
        if (!code.empty()) dataset.Locate("CODIGO", code);
        // An edited row goes back into edit with what the user changed, for another try.
        if (change.kind == UpdateKind::Modify && !dataset.IsEmpty() &&
            TextOf(change.after, "CODIGO") == dataset.FieldByName("CODIGO").AsString()) {
            // Reached only when the cursor is on the refused row. If another session has deleted
            // that row, the cursor is elsewhere or the dataset empty, and nobody else's row is put
            // into edit.
            dataset.Edit();
            // Counts data fields only, as AfterPost did when it filled typed and original. Fields
            // the user left alone keep the value just read: with NOME typed as Ana Maria and LOGIN
            // changed meanwhile to ANA2 by another session, the row shows Ana Maria and ANA2.
            std::size_t index = 0;
            for (database::Field* field : dataset.Fields()) {
                if (field->Calculated()) continue;
                if (index < change.typed.size() && change.typed[index] != change.original[index])
                    field->SetValue(change.typed[index]);
                ++index;
            }
        }
    }
    // Told last, when the dataset is already in its final state.
    if (loginTaken)
        dm_.Tell(site::LoginTaken(TextOf(change.after, "LOGIN")));
    else
        dm_.Tell(site::WriteRefused(table, 1));
}
