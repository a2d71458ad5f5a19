#pragma once

#include <vector>

#include "webform/Page.h"

/// Every page class the site declares: the
/// catalogue the start-up checks. Each class declares its own name, title
/// and permission once (its Class()); this list only gathers them.
const std::vector<const webform::PageClass*>& SitePages();

/// Throws std::logic_error naming the fault when two classes share a name or
/// a class lacks its title or its factory.
void CheckSitePages();
