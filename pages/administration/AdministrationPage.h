#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "database/ClientDataSet.h"
#include "database/DataSource.h"
#include "pages/administration/DualListTransfer.h"
#include "pages/entry/FramedPage.h"
#include "webform/controls/Button.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Label.h"
#include "webform/controls/ListBox.h"
#include "webform/controls/Rectangle.h"
#include "webform/controls/Region.h"
#include "webform/databound/DBGrid.h"
#include "webform/databound/DBNavigator.h"

/// What the users and the groups pages share: a search over the page of
/// rows shown, a record navigator and a grid over the owners (users,
/// groups), and under them the dual-list transfer of the current owner's
/// items (groups, permissions).
class AdministrationPage : public FramedPage {
  public:
    /// Names and headings of one page.
    struct Layout {
        const char* gridName;
        const char* gridHeading;  ///< above the grid; nullptr for none
        const char* listsHeading;
        const char* leftHeading;
        const char* rightHeading;
        const char* rightListName;
    };

    webform::Label* LPesq;
    webform::Edit* EdtPesq;
    webform::Button* IWButton1;
    webform::DBNavigator* IWDBNavigator1;
    webform::Rectangle* IWRectangle3;
    webform::Rectangle* IWRectangle2;
    webform::Rectangle* IWRectangle1;
    webform::ListBox* LstPermissoes;
    webform::Button* Btndireita;
    webform::Button* BtnTodosDireita;
    webform::Button* BtnEsquerda;
    webform::Button* BtnTodosEsquerda;

    /// Frame preparation, then the frame 89 pixels high.
    void IWAppFormRender() override;
    /// "Localizar": the last row of the page shown whose cell in the grid's
    /// sort column holds the search text, ignoring case, becomes current.
    void IWButton1Click();
    void BtndireitaClick();
    void BtnTodosDireitaClick();
    void BtnEsquerdaClick();
    void BtnTodosEsquerdaClick();

    /// Rebuilds the two lists for the owner of that code.
    virtual void CarregaListas(std::int32_t code) = 0;

  protected:
    AdministrationPage(const webform::PageClass& pageClass, database::ClientDataSet& owners,
                       const Layout& layout);

    /// The page's data source on the owners, unbound until the creation handler binds it.
    database::DataSource& OwnerSource() { return ownerSource_; }
    webform::DBGrid& Grid() const { return *grid_; }
    webform::ListBox& AssignedList() const { return *assigned_; }
    /// The heading above the grid, when the page has one.
    webform::Rectangle* GridHeading() const { return gridHeading_; }
    DualListTransfer& Transfer() const { return *transfer_; }
    /// Called once by the page's constructor.
    void SetTransfer(DualListTransfer::Elements elements);
    /// The grid's settings both pages share: 5 rows a page under the pager, the colours, the sort mark on
    /// column 1. The page adds its columns after the row indicator.
    void AddRowIndicator();

    /// A header click: orders the owners by the column's field, marks the column for the search and names
    /// the field in LPesq.
    void ColumnHeaderClick(int column);
    /// Runs fill on the owner row when it has just entered insert (the page's starting values); the lists
    /// follow once, not at every field.
    void FillStartingValues(const std::function<void(database::DataSet& row)>& fill);
    /// The lists for the current owner (the data-change handler), unless starting values are being filled.
    void FollowOwner();
    /// The owner's CODIGO, 0 when there is no row.
    std::int32_t CurrentOwner() const;

    /// The fixed system number and the configured company number.
    static std::int32_t Sistema();
    static std::int32_t Empresa();

  private:
    database::ClientDataSet& owners_;
    database::DataSource ownerSource_;
    webform::DBGrid* grid_;
    webform::Rectangle* gridHeading_ = nullptr;
    webform::ListBox* assigned_;
    std::unique_ptr<DualListTransfer> transfer_;
    database::DataSetState lastState_ = database::DataSetState::Inactive;
    bool fillingStartingValues_ = false;
};
