#pragma once

namespace webform {

/// What an application keeps for one session (its record). Released with the session, after its pages.
class SessionData {
  public:
    virtual ~SessionData() = default;
    /// Runs at the start of every request of the session, with the session current. It may release the page
    /// shown or end the session: the request's event then runs nowhere, and the page then on top is shown.
    virtual void RequestStarting() {}
    /// Runs at the end of every request of the session, with the session current, once the answer is
    /// made: what the request held for itself alone (a database attachment) goes.
    virtual void RequestEnded() {}
    /// Runs, with the session current, once the session has been quiet for the controller's
    /// SessionRestTime, and after every request of a session that has not signed in: what the next
    /// request can take back may be let go.
    virtual void Rest() {}
};

}  // namespace webform
