#pragma once

#include <cstdint>

#include "pages/administration/AdministrationPage.h"

/// Users administration ("Usuários do Sistema"): the staff accounts, and the
/// groups each belongs to. Participant accounts never show.
class TFmUsuarios : public AdministrationPage {
  public:
    static const webform::PageClass& Class();

    TFmUsuarios();

    database::DataSource& DSUsuarios;
    database::DataSource DSGrupos;
    database::DataSource DsGruposUsuario;
    webform::DBGrid* GrdUsuarios;
    webform::ListBox* LstUsuPermissoes;

    /// Loads the users of the configured company and system and binds the data sources.
    void IWAppFormCreate();
    /// After a refused new account ("ERRO GRAVAÇÃO"), the users again as stored (a row being edited stays as
    /// typed); then the frame.
    void IWAppFormRender() override;
    void DSUsuariosDataChange();
    /// A new row gets its starting values.
    void DSUsuariosStateChange();
    void GrdUsuariosColumnHeaderClick(int column);
    /// Before the navigator's post: a new or changed login with a blank at either end or a control
    /// character is refused with a message naming its box (one the database finds taken is the rule's).
    void IWDBNavigator1BeforePost();
    void CarregaListas(std::int32_t code) override;
};
