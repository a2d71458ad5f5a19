#pragma once

#include <string>

#include "data/Audit.h"
#include "database/Executor.h"

/// Records a change staff made in the audit trail, by the current session's account from its client's
/// address: the entry is written where `on` says, which is the change's own transaction (a UnitOfWork's
/// Transaction()), so that it is stored with the change or not at all; the operator's log gets its line
/// once that transaction commits. `object` names what changed, as AuditObject writes it; `before` and
/// `after` are its values as text (empty where there was or is none), never a password. Throws
/// DatabaseError: the unit of work then rolls the change back with it.
///
/// The pages of accounts and groups need not call it: their datasets' rule records their changes. The
/// products pages call it for a product's publication authorised or withdrawn and a product deleted:
///
///     UnitOfWork work(CurrentDM());
///     ... the product's change, in work.Transaction() ...
///     RecordAudit(work.Transaction(), AuditKind::PublicationAuthorised,
///                 AuditObject("produto", codigo, nome), "AUTORIZADO1: 0", "AUTORIZADO1: 1");
///     work.Commit();
void RecordAudit(database::Executor on, AuditKind kind, const std::string& object,
                 const std::string& before = {}, const std::string& after = {});
