#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDM;

/// The per-session record every page reads and writes. Owned by the
/// framework's session; it owns the data module and the permission list.
class TUserSession {
public:
    TUserSession();
    ~TUserSession();
    TUserSession(const TUserSession&) = delete;
    TUserSession& operator=(const TUserSession&) = delete;

    /// The record of the session the calling thread is serving.
    static TUserSession& Current();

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
};

/// The current session's data module.
TDM& CurrentDM();
