#pragma once

#include <cstdint>

#include "database/Executor.h"

/// The secretariat's decision on a product's publication (AUTORIZADO1), beyond the product's own row.
namespace declaration_publication {

/// The product's publication was just authorised (or withdrawn) by the staff, in the work `on` belongs
/// to: its current declaration notes the decision, and the company's account gets a mail (queued, sent
/// once that work is committed). A product without a current declaration has nothing more to note. The
/// one place such a decision passes, so the audit trail records it here, in the same work. Throws
/// DatabaseError.
void PublicacaoAlterada(database::Executor on, std::int32_t produto, bool autorizada);

}  // namespace declaration_publication
