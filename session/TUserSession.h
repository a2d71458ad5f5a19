#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/AccountChanges.h"
#include "data/Audit.h"
#include "webform/SessionData.h"

class TDM;

/// The per-session record every page reads and writes. Owned by the
/// framework's session; it owns the data module and the permission list, and
/// gives the data module what its rules need of the session.
class TUserSession : public webform::SessionData {
  public:
    TUserSession();
    ~TUserSession() override;
    TUserSession(const TUserSession&) = delete;
    TUserSession& operator=(const TUserSession&) = delete;

    /// The record of the session the calling thread is serving. Throws
    /// std::logic_error outside a request of a site session.
    static TUserSession& Current();

    /// A new request: the data module may reach the database again, and a session whose permissions were
    /// loaded compares its account's change counter (one read): when it moved, OnRightsChanged runs.
    void RequestStarting() override;
    /// The request is over: the data module gives its attachment back to the pool. The first request of
    /// the library's first session (its login page has loaded the configuration) also has the pool
    /// warmed for the first log-in.
    void RequestEnded() override;
    /// The session is quiet: the data module lets go of what it reads again at will.
    void Rest() override;

    /// The data module, made at its first use (CurrentDM): a visitor who never goes past the login page
    /// costs none.
    std::unique_ptr<TDM> DM;
    std::vector<std::string> Permissoes;
    std::int32_t CodigoUsuario = 0;
    std::int32_t GrupoUsuario = 0;
    std::int32_t ProdutoAtual = 0;
    std::int32_t TipoCadastro = 0;
    std::string LoginUsuario;
    std::string NomeUsuario;
    std::string EmailUsuario;
    std::string MensagemPendente;

    /// Who makes the changes of this session's requests, for the audit trail: the account and the client's
    /// address.
    AuditActor Actor() const;

    /// Whether Permissoes holds the code, as decimal text.
    bool HoldsPermission(int code) const;

    /// Permissoes now hold what the account had at that mark of its change counter (CarregaPermissoes).
    void PermissionsLoaded(std::int32_t usuario, const AccountMark& mark);
    /// What the site does at the start of a request once the account's permissions, or the account, changed
    /// since Permissoes were loaded, on this host or another: given the mark read now (an account that is
    /// gone does not exist). Unset: nothing.
    std::function<void(const AccountMark& now)> OnRightsChanged;

    /// The data module's rules refused an account's login (a new account's, or an edited one's) since the
    /// users page last looked: true once, then false until the next such refusal.
    bool TakeRefusedAccount();

  private:
    friend TDM& CurrentDM();
    /// What the data module's rules refused without stopping the page: it reaches the user through the
    /// framework's error display, like any error a page lets through.
    void Refused(const std::exception& refusal);

    struct LoadedRights {
        std::int32_t usuario = 0;
        AccountMark mark;
    };

    bool refusedAccount_ = false;
    std::optional<LoadedRights> loadedRights_;
};

/// The current session's data module.
TDM& CurrentDM();
