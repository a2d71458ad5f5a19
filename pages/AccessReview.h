#pragma once

#include "data/AccountChanges.h"

/// What a signed-in session does when its account changed since its permissions were loaded, here or on
/// another host (TUserSession::OnRightsChanged, at the start of a request): an account that is gone ends
/// the session and sends the browser back to the login page; otherwise the permissions are loaded again,
/// and every page whose permission was taken away is released, so the session falls back to the main
/// menu, told so when it was the page shown. The page shown renders without what was taken away.
void FollowRightsChange(const AccountMark& now);
