#pragma once

/// Makes the login page and the menu frame open the company, auditor and
/// consultant registration pages by their class names. Process-wide; call it
/// at the site's start, before sessions run. Calling it again changes nothing.
void RegisterRegistrationPages();
