#pragma once

#include <cstdint>

namespace webform {
class Page;
}

/// Replaces the session's Permissoes with the codes the user's groups grant
/// within the configured edition. On any error the list is left as it was.
void CarregaPermissoes(std::int32_t usuario);

/// Hides the page's controls (one level into its frames) whose Tag is not
/// among the session's Permissoes. Never shows anything; never fails.
void AplicaPermissoes(webform::Page& page);
