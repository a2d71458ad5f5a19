#pragma once

#include <cstdint>

#include "pages/administration/AdministrationPage.h"

/// Permission groups administration ("Grupos e Permissões do Sistema"): the
/// groups of the configured company and system, and the permissions each grants.
class TFmGrupoPermissoes : public AdministrationPage {
  public:
    static const webform::PageClass& Class();

    TFmGrupoPermissoes();

    database::DataSource& DSGrupos;
    database::DataSource DsGrpPermissoes;
    database::DataSource DSPermissoes;
    webform::Rectangle* IWRectangle4;
    webform::DBGrid* GrdGrupos;
    webform::ListBox* LstGrpPermissoes;

    /// Loads the groups and the permission catalogue, binds the data sources and fills the lists.
    void IWAppFormCreate();
    void DSGruposDataChange();
    /// A new row gets its starting values.
    void DSGruposStateChange();
    void GrdGruposColumnHeaderClick(int column);
    /// After the navigator's delete: the group went with its grants and memberships; says how many
    /// accounts lost it.
    void IWDBNavigator1Delete();
    /// While the group is edited or inserted the right list keeps what it showed.
    void CarregaListas(std::int32_t code) override;
};
