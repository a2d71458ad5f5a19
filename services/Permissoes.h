#pragma once

#include <cstdint>

namespace webform {
class Page;
}

/// Replaces the session's Permissoes with the codes the user's groups grant
/// within the configured edition, and marks them as loaded at the account's
/// change counter: the session's next requests compare it and follow a change
/// made anywhere. On any error the list is left as it was.
void CarregaPermissoes(std::int32_t usuario);

/// Hides the page's controls (one level into its frames) whose Tag is not
/// among the session's Permissoes. Never shows anything; never fails.
void AplicaPermissoes(webform::Page& page);
