#pragma once

#include <optional>
#include <vector>

#include "data/Audit.h"
#include "database/DataSource.h"
#include "pages/entry/FramedPage.h"
#include "webform/controls/Button.h"
#include "webform/controls/ComboBox.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/Region.h"
#include "webform/databound/DBGrid.h"

/// The audit trail ("Trilha de Auditoria"): the changes staff made, newest first, a page at a time, of
/// one account or one kind of change when asked; behind the users permission.
class TfmAuditoria : public FramedPage {
  public:
    static const webform::PageClass& Class();

    /// Entries a page shows.
    static constexpr int kEntriesPerPage = 20;

    TfmAuditoria();

    database::DataSource DSAuditoria;
    webform::Region* BarraFiltro;
    webform::Label* IWLabel1;
    webform::Edit* EdtUsuario;
    webform::Label* IWLabel2;
    webform::ComboBox* CmbTipo;
    webform::Button* BtnFiltrar;
    webform::DBGrid* GrdAuditoria;
    webform::Label* LblVazio;
    webform::Region* BarraPaginas;
    webform::Button* BtnRecentes;
    webform::Label* LblPagina;
    webform::Button* BtnAnteriores;

    /// The newest entries of every account and kind.
    void IWAppFormCreate();
    /// "Filtrar": the newest entries of the account and the kind chosen.
    void BtnFiltrarClick();
    /// "Mais recentes": the page before.
    void BtnRecentesClick();
    /// "Anteriores": the page after, of older entries.
    void BtnAnterioresClick();

    /// How the page names a kind of change.
    static std::string KindText(AuditKind kind);

  private:
    /// The page of entries `page` (0: the newest) of the filter, and the buttons that move from it.
    void ShowPage(int page);

    AuditFilter filter_;
    int page_ = 0;
};
