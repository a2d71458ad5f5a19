#pragma once

namespace webform {

/// What an application keeps for one session (its record). Released with the session, after its pages.
class SessionData {
  public:
    virtual ~SessionData() = default;
    /// Runs at the start of every request of the session, with the session current.
    virtual void RequestStarting() {}
};

}  // namespace webform
