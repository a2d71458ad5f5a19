#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "webform/Control.h"
#include "webform/databound/DataSourceBinding.h"

namespace webform {

/// A table of a data source's records, one page of rows at a time: the page that holds the current
/// record. Its columns show fields as text, links or check boxes, or mark the current row; a pager bar
/// moves between pages, headers may post clicks. Cells are read-only; while the data set is in Edit or
/// Insert the current row's cells become inputs bound to their fields (and rows and pages cannot be
/// changed from the grid until the edit ends).
///
/// Every clickable part is registered at render and posts its row, page or column in the event's
/// argument; an argument the last render did not show, or one out of range now, is ignored.
class DBGrid : public Control, public DataSourceBinding {
  public:
    enum class ColumnKind { Text, Link, CheckBox, RowIndicator };
    enum class SortDirection { Ascending, Descending };
    enum class PagerPosition { None, Top, Bottom };
    enum class PagerButton { First, Prior, Next, Last, Find };

    /// A handler for a column: the grid and the column's index.
    using ColumnEvent = std::function<void(DBGrid& grid, int column)>;

    struct Column {
        ColumnKind kind = ColumnKind::Text;
        std::string title;
        std::string fieldName;
        int width = 0;                   ///< pixels; 0 leaves it to the browser
        bool titleClickable = false;     ///< the header posts OnTitleClick
        bool upperCase = false;          ///< the cell editor turns typed text to upper case
        /// How upperCase turns it; empty: the letters of ASCII and Latin-1.
        std::function<std::string(const std::string& typed)> upperCaseRule;
        std::string valueChecked = "1";  ///< check-box columns: the text shown ticked and stored when ticked
        std::string valueUnchecked = "0";  ///< check-box columns: stored when not ticked
        ColumnEvent onClick;               ///< link columns: runs after the data set moved to the clicked row
    };

    DBGrid(Container& owner, std::string name);

    /// Adds a column at the end and returns it (it stays valid while the grid lives).
    Column& AddColumn(ColumnKind kind, std::string title = {}, std::string fieldName = {}, int width = 0);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    /// Throws std::out_of_range for an index that is no column.
    Column& ColumnAt(int index) { return columns_.at(static_cast<std::size_t>(index)); }
    const Column& ColumnAt(int index) const { return columns_.at(static_cast<std::size_t>(index)); }

    /// Rows on a page (10 unless set); 0 or less shows all rows on one page.
    int RowsPerPage() const { return rowsPerPage_; }
    void SetRowsPerPage(int rows) { rowsPerPage_ = rows; }

    // --- pager bar -------------------------------------------------------------------------------
    void SetPagerPosition(PagerPosition position) { pagerPosition_ = position; }
    PagerPosition GetPagerPosition() const { return pagerPosition_; }
    /// Shows the pager also when all rows fit on one page.
    void SetPagerAlwaysVisible(bool always) { pagerAlwaysVisible_ = always; }
    /// The page indicator: the first "%d" is the page number, the second the page count ("%d de %d").
    void SetPageIndicatorFormat(std::string format) { pageIndicatorFormat_ = std::move(format); }
    void SetPagerHint(PagerButton button, std::string hint);
    /// Image files of the site's resources for a pager button; the find button shows its hint as text
    /// when it has no image.
    void SetPagerImages(PagerButton button, std::string enabledImage, std::string disabledImage);
    void SetPagerImageSize(int width, int height) { pagerImageWidth_ = width, pagerImageHeight_ = height; }
    void SetShowFindButton(bool show) { showFindButton_ = show; }
    /// The pager's find button was clicked; the button is clickable only with a handler.
    NotifyEvent OnFind;

    /// A header whose column is titleClickable was clicked.
    ColumnEvent OnTitleClick;

    // --- looks -----------------------------------------------------------------------------------
    void SetCurrentRowColors(std::string background, std::string text);
    /// Alternating backgrounds of the other rows, the first for the page's first row.
    void SetRowBandColors(std::string first, std::string second);
    Font& HeaderFont() { return headerFont_; }
    void SetHeaderBackgroundColor(std::string color) { headerBackgroundColor_ = std::move(color); }
    /// Marks the column's header with the direction; an index that is no column clears the mark.
    void SetSortColumn(int column, SortDirection direction = SortDirection::Ascending);
    /// The marked column, or -1.
    int SortColumn() const { return sortColumn_; }
    SortDirection SortColumnDirection() const { return sortDirection_; }

    // --- what the grid shows ---------------------------------------------------------------------
    /// The 1-based numbers of the stored records on the current page, top to bottom.
    std::vector<int> VisibleRecordNumbers() const;
    /// The text a cell shows: the column's field in the record (the current record as being edited), as
    /// its data set's display text gives it. Empty for an unknown record, column or field.
    std::string CellText(int recordNumber, int column) const;

    void Render(RenderContext& context, Element& into) override;
    void ReadSubmitted(const FormValues& values, const std::string& id) override;
    void HandleEvent(const std::string& kind, const std::string& argument) override;

  protected:
    void DataSetStateChanged() override;
    void DataSetDataChanged(const database::Field* field) override;

  private:
    /// One row of the page: a stored record, or the record being inserted.
    struct Row {
        int position = -1;  ///< 0-based position among the stored records; -1 for the inserted record
        bool current = false;
    };
    struct PageLayout {
        int pageCount = 1;
        int page = 0;  ///< 0-based
        std::vector<Row> rows;
    };
    struct PagerPart {
        std::string hint;
        std::string enabledImage;
        std::string disabledImage;
    };

    PageLayout Layout() const;
    std::string Text(const Row& row, const database::Field& field) const;
    void RenderPager(RenderContext& context, Element& into, const PageLayout& layout);
    void RenderPagerButton(RenderContext& context, Element& into, PagerButton button, int targetPage,
                           bool enabled);
    void RenderHeader(RenderContext& context, Element& table);
    void RenderRow(RenderContext& context, Element& body, const Row& row, int index);
    void RenderCell(RenderContext& context, Element& cell, const Row& row, int column,
                    const std::string& rowKey);
    void RenderEditor(RenderContext& context, Element& cell, const database::Field& field, int column);
    /// Makes the element a clickable part posting argument, registered for the next post.
    void MakeClickable(RenderContext& context, Element& element, const std::string& id,
                       const std::string& argument);
    bool Navigable() const;
    void ForgetRender();

    std::deque<Column> columns_;
    int rowsPerPage_ = 10;
    PagerPosition pagerPosition_ = PagerPosition::None;
    bool pagerAlwaysVisible_ = false;
    std::string pageIndicatorFormat_ = "%d de %d";
    std::map<PagerButton, PagerPart> pagerParts_;
    int pagerImageWidth_ = 0;
    int pagerImageHeight_ = 0;
    bool showFindButton_ = false;
    std::string currentRowColor_;
    std::string currentRowTextColor_;
    std::string firstBandColor_;
    std::string secondBandColor_;
    Font headerFont_;
    std::string headerBackgroundColor_;
    int sortColumn_ = -1;
    SortDirection sortDirection_ = SortDirection::Ascending;

    // What the last render showed: the arguments its clickable parts post, and the current row's
    // editors (id -> column) with the text each showed.
    std::set<std::string> renderedArguments_;
    std::map<std::string, int> editorColumns_;
    std::map<int, std::string> editorRendered_;
    // What a column's editor refused, as typed: shown in its box until it is read again or the record or
    // the state changes, as a refused text of any other box.
    std::map<int, std::string> refused_;
};

}  // namespace webform
