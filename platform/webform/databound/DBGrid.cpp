/*
 * Shows a data set's records page by page as an HTML table, with a pager, clickable titles and
 * links, and input boxes in the current row during an edit. Layout works out the rows of the page;
 * Render draws them and records what it offered: click arguments, box ids and the values shown.
 * ReadSubmitted and HandleEvent accept a post only against these records, so a render must come
 * before the post it answers. A new render, a new data set state or a change of the data as a
 * whole clears them.
 */
#include "webform/databound/DBGrid.h"

#include "webform/Page.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>


namespace webform {

namespace {

const char* const kBrowseMark = "\u25B6";  // ▶
const char* const kEditMark = "\u270E";    // ✎
const char* const kInsertMark = "*";

// The whole text must be a number: "12" gives 12, while "12x", an empty text and an overflow give
// nothing. "-3" is read as -3, so callers check the range themselves.
std::optional<int> ParseNumber(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

/// The parts of "row:<record>:<column>" and the like, split at ':'.
std::vector<std::string_view> SplitArgument(std::string_view argument) {
    // The parts are views into the argument, which must outlive them. There is at least one part,
    // even for an empty argument, so callers may read parts[0] unchecked.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t colon = argument.find(':', start);
        // "row:12:3" gives "row", "12" and "3"; the last part, with no colon after it, runs to the
        // end.
        parts.push_back(argument.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) return parts;
        start = colon + 1;
    }
}

/// Upper case of ASCII and Latin-1 letters (the database's character set) in UTF-8 text.
std::string UpperCase(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "é" is C3 A9 and becomes C3 89. "ÿ" (C3 BF) stays, since its capital lies outside
        // Latin-1.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 'a' && byte <= 'z') {
            text[i] = static_cast<char>(byte - 'a' + 'A');
        } else if (byte == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // U+00E0..U+00FE are the small letters of U+00C0..U+00DE, except the division sign U+00F7.
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) text[i + 1] = static_cast<char>(next - 0x20);
            ++i;
        }
    }
    return text;
}

// Fills the first "%d" with the page and the second with the count: "%d/%d" with 2 and 5 gives
// "2/5". A third "%d" and other percent signs are copied as they stand.
std::string FormatPageIndicator(const std::string& format, int page, int count) {
    std::string text;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format.compare(i, 2, "%d") == 0 && used < 2) {
            text += std::to_string(used++ == 0 ? page : count);
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// Writes just the properties that are set, so the others come from the surrounding styles.
void ApplyFont(Element& element, const Font& font) {
    if (!font.family.empty()) element.Style("font-family", font.family);
    if (font.sizePoints > 0) element.Style("font-size", std::to_string(font.sizePoints) + "pt");
    if (font.bold) element.Style("font-weight", "bold");
    if (font.italic) element.Style("font-style", "italic");
    if (!font.color.empty()) element.Style("color", font.color);
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

/// Whether a check-box column shows the field's text ticked.
bool IsTicked(const database::Field& field, const std::string& text, const DBGrid::Column& column) {
    if (field.DataType() == database::DataType::Boolean) return text == "True";
    // An empty text never shows ticked, even when valueChecked is empty too; "S " matches "S".
    return !text.empty() && WithoutTrailingBlanks(text) == WithoutTrailingBlanks(column.valueChecked);
}

/// A button that looks like the text around it.
void StylePlain(Element& button) {
    button.Style("background", "none").Style("border", "0").Style("padding", "0").Style("margin", "0");
    button.Style("font", "inherit").Style("color", "inherit").Style("text-align", "inherit");
}

}  // namespace

// Each button needs an entry here, because RenderPagerButton reads them with at(), which throws
// for a missing key. The find button starts without images and so shows its hint as text.
DBGrid::DBGrid(Container& owner, std::string name) : Control(owner, std::move(name)) {
    pagerParts_[PagerButton::First] = {"Primeiro", "primeiroon.gif", "primeirooff.gif"};
    pagerParts_[PagerButton::Prior] = {"Anterior", "anterioron.gif", "anterioroff.gif"};
    pagerParts_[PagerButton::Next] = {"Próximo", "proximoon.gif", "proximooff.gif"};
    pagerParts_[PagerButton::Last] = {"Último", "ultimoon.gif", "ultimooff.gif"};
    pagerParts_[PagerButton::Find] = {"Procurar", "", ""};
}

// A column's index is its place in the order of adding; click arguments and element ids carry that
// index. The column is returned so that the caller can set its remaining properties.
DBGrid::Column& DBGrid::AddColumn(ColumnKind kind, std::string title, std::string fieldName, int width) {
    Column& column = columns_.emplace_back();
    column.kind = kind;
    column.title = std::move(title);
    column.fieldName = std::move(fieldName);
    column.width = width;
    return column;
}

void DBGrid::SetPagerHint(PagerButton button, std::string hint) {
    pagerParts_[button].hint = std::move(hint);
}

// An empty image name makes the button show its hint as text in that state.
void DBGrid::SetPagerImages(PagerButton button, std::string enabledImage, std::string disabledImage) {
    pagerParts_[button].enabledImage = std::move(enabledImage);
    pagerParts_[button].disabledImage = std::move(disabledImage);
}

void DBGrid::SetCurrentRowColors(std::string background, std::string text) {
    currentRowColor_ = std::move(background);
    currentRowTextColor_ = std::move(text);
}

void DBGrid::SetRowBandColors(std::string first, std::string second) {
    firstBandColor_ = std::move(first);
    secondBandColor_ = std::move(second);
}

void DBGrid::SetSortColumn(int column, SortDirection direction) {
    // The columns must be added first: an index outside them becomes -1, which shows no mark. This
    // sets the mark in the header and does not sort the records.
    sortColumn_ = column >= 0 && column < ColumnCount() ? column : -1;
    sortDirection_ = direction;
}

// --- the page of rows ----------------------------------------------------------------------------

DBGrid::PageLayout DBGrid::Layout() const {
    PageLayout layout;
    const database::DataSet* dataSet = ActiveDataSet();
    // Without an active data set, or without rows to show, the layout keeps its defaults and has
    // no rows.
    if (dataSet == nullptr) return layout;
    const int stored = dataSet->RecordCount();
    const bool inserting = dataSet->State() == database::DataSetState::Insert;
    // An insert adds one row for the record that is not stored yet.
    const int shown = stored + (inserting ? 1 : 0);
    if (shown == 0) return layout;
    // An inserted record stands before the record that was current, where it is put.
    const int current = std::clamp(dataSet->RecNo() - 1, 0, shown - 1);
    // A setting of 0 or less puts all rows on one page; rows is then at least 1, so the divisions
    // below are sound.
    const int rows = rowsPerPage_ > 0 ? rowsPerPage_ : shown;
    // Rounded up: 25 records at 10 rows give (25 + 9) / 10 = 3 pages. With RecNo 21, current is
    // 20, page is 2 (counted from 0) and the rows run from 20 to 24.
    layout.pageCount = (shown + rows - 1) / rows;
    layout.page = current / rows;
    const int first = layout.page * rows;
    const int last = std::min(shown, first + rows);
    for (int index = first; index < last; ++index) {
        Row row;
        row.current = index == current;
        // The inserted row keeps the default position, and stored rows after it shift back by one.
        // With 3 records and an insert at RecNo 2, the rows hold positions 0, none, 1 and 2.
        if (!inserting)
            row.position = index;
        else if (index != current)
            row.position = index < current ? index : index - 1;
        layout.rows.push_back(row);
    }
    return layout;
}

// Record numbers count from 1, positions from 0. The row being inserted has no number and is left
// out.
std::vector<int> DBGrid::VisibleRecordNumbers() const {
    std::vector<int> numbers;
    for (const Row& row : Layout().rows)
        if (row.position >= 0) numbers.push_back(row.position + 1);
    return numbers;
}

std::string DBGrid::Text(const Row& row, const database::Field& field) const {
    // The current record is read through its field: while edited, that is the edited value. A cell shows
    // the value as the data set says it is shown (a code as its name, say).
    if (row.current) return field.DisplayText();
    // Other rows are read by record number, without moving the data set. The inserted row is
    // always the current one, so the position here belongs to a stored record.
    return field.DisplayText(ActiveDataSet()->RecordValue(row.position + 1, field));
}

// Takes a record number from 1 and a column from 0; a number out of range, an unknown field or no
// active data set gives an empty text.
std::string DBGrid::CellText(int recordNumber, int column) const {
    database::DataSet* dataSet = ActiveDataSet();
    if (dataSet == nullptr || column < 0 || column >= ColumnCount()) return {};
    if (recordNumber < 1 || recordNumber > dataSet->RecordCount()) return {};
    const database::Field* field = dataSet->FindField(ColumnAt(column).fieldName);
    if (field == nullptr) return {};
    Row row;
    row.position = recordNumber - 1;
    // During an insert the fields hold the new record, so no stored record may be read through
    // them as the current one.
    row.current = dataSet->State() != database::DataSetState::Insert && recordNumber == dataSet->RecNo();
    return Text(row, *field);
}

// Moving is barred during an edit or insert, so a click in the grid cannot leave the record being
// worked on.
bool DBGrid::Navigable() const {
    return Enabled() && ActiveDataSet() != nullptr && !DataSetEditing();
}

// --- rendering -----------------------------------------------------------------------------------

void DBGrid::MakeClickable(RenderContext& context, Element& element, const std::string& id,
                           const std::string& argument) {
    // A submit button sends its name and value with the form, so the post carries "__event" with
    // this id.
    element.Attribute("id", id)
        .Attribute("type", "submit")
        .Attribute("name", "__event")
        .Attribute("value", id);
    // Moving between rows and pages never waits for required boxes.
    element.Attribute("data-wf-click", "")
        .Attribute("data-wf-arg", argument)
        .Attribute("data-novalidate", "");
    context.RegisterTarget(id, *this);
    // HandleEvent drops a click whose argument is not noted here.
    renderedArguments_.insert(argument);
}

void DBGrid::Render(RenderContext& context, Element& into) {
    // Must come before the drawing, which fills the records afresh.
    ForgetRender();
    // Worked out once, so that the pager and the rows agree on the page.
    const PageLayout layout = Layout();
    Element& grid = into.Add("div").Class("wf-dbgrid");
    ApplyCommon(grid);
    // A single page shows no pager unless it is set to be always visible.
    const bool pagerShown =
        pagerPosition_ != PagerPosition::None && (pagerAlwaysVisible_ || layout.pageCount > 1);
    if (pagerShown && pagerPosition_ == PagerPosition::Top) RenderPager(context, grid, layout);
    Element& table = grid.Add("table").Class("wf-dbgrid-table");
    table.Style("border-collapse", "collapse");
    RenderHeader(context, table);
    Element& body = table.Add("tbody");
    for (std::size_t index = 0; index < layout.rows.size(); ++index)
        RenderRow(context, body, layout.rows[index], static_cast<int>(index));
    if (pagerShown && pagerPosition_ == PagerPosition::Bottom) RenderPager(context, grid, layout);
}

void DBGrid::RenderPager(RenderContext& context, Element& into, const PageLayout& layout) {
    Element& pager = into.Add("div").Class("wf-dbgrid-pager");
    pager.Style("display", "flex").Style("align-items", "center").Style("gap", "4px");
    const bool navigable = Navigable();
    // Pages count from 0 in the layout but from 1 on screen and in click arguments.
    const int page = layout.page + 1;
    // On page 1 of 3 the first and prior buttons are off, while next leads to page 2 and last to
    // page 3.
    const bool notFirst = navigable && page > 1;
    const bool notLast = navigable && page < layout.pageCount;
    RenderPagerButton(context, pager, PagerButton::First, 1, notFirst);
    RenderPagerButton(context, pager, PagerButton::Prior, page - 1, notFirst);
    RenderPagerButton(context, pager, PagerButton::Next, page + 1, notLast);
    RenderPagerButton(context, pager, PagerButton::Last, layout.pageCount, notLast);
    Element& indicator = pager.Add("span").Class("wf-dbgrid-pages").Attribute("id", HtmlId() + "_pages");
    indicator.Text(FormatPageIndicator(pageIndicatorFormat_, page, layout.pageCount));
    // Finding depends on the handler and not on Navigable, so the button stays on during an edit.
    if (showFindButton_)
        RenderPagerButton(context, pager, PagerButton::Find, 0, Enabled() && OnFind != nullptr);
}

void DBGrid::RenderPagerButton(RenderContext& context, Element& into, PagerButton button, int targetPage,
                               bool enabled) {
    // These names end the buttons' ids, so they must differ from each other.
    static const std::map<PagerButton, const char*> kNames = {{PagerButton::First, "first"},
                                                              {PagerButton::Prior, "prior"},
                                                              {PagerButton::Next, "next"},
                                                              {PagerButton::Last, "last"},
                                                              {PagerButton::Find, "find"}};
    const PagerPart& part = pagerParts_.at(button);
    const std::string id = HtmlId() + "_" + kNames.at(button);
    Element& element =
        into.Add("button").Attribute("id", id).Attribute("type", "button").Class("wf-image-button");
    if (!part.hint.empty()) element.Attribute("title", part.hint);
    const std::string& image = enabled ? part.enabledImage : part.disabledImage;
    if (image.empty()) {
        element.Class("wf-button").Text(part.hint);
    } else {
        Element& picture =
            element.Add("img").Attribute("src", context.ResourcePrefix(), image).Attribute("alt", part.hint);
        if (pagerImageWidth_ > 0) picture.Attribute("width", std::to_string(pagerImageWidth_));
        if (pagerImageHeight_ > 0) picture.Attribute("height", std::to_string(pagerImageHeight_));
    }
    // A disabled button leaves before MakeClickable: its argument is not noted, and a click posted
    // for it does nothing.
    if (!enabled) {
        element.Flag("disabled");
        return;
    }
    MakeClickable(context, element, id,
                  button == PagerButton::Find ? "find" : "page:" + std::to_string(targetPage));
}

void DBGrid::RenderHeader(RenderContext& context, Element& table) {
    Element& row = table.Add("thead").Add("tr");
    for (int index = 0; index < ColumnCount(); ++index) {
        const Column& column = ColumnAt(index);
        Element& cell = row.Add("th");
        ApplyFont(cell, headerFont_);
        if (!headerBackgroundColor_.empty()) cell.Style("background-color", headerBackgroundColor_);
        if (column.width > 0) cell.Style("width", std::to_string(column.width) + "px");
        // Points to the element that takes the text and the sort mark: the cell itself, or the
        // button placed in it.
        Element* title = &cell;
        // Titles need a handler and an enabled grid, but stay clickable during an edit.
        if (column.titleClickable && OnTitleClick && Enabled()) {
            title = &cell.Add("button");
            StylePlain(*title);
            title->Style("cursor", "pointer").Style("font-weight", "inherit");
            MakeClickable(context, *title, HtmlId() + "_title_" + std::to_string(index),
                          "title:" + std::to_string(index));
        }
        title->Text(column.title);
        if (index == sortColumn_) {
            title->Add("span")
                .Class("wf-dbgrid-sort")
                .Text(sortDirection_ == SortDirection::Ascending ? " \u25B2" : " \u25BC");
        }
    }
}

void DBGrid::RenderRow(RenderContext& context, Element& body, const Row& row, int index) {
    // The key is the record number, not the place on the page, so element ids stay with the record
    // number when the page size changes.
    const std::string rowKey = row.position >= 0 ? std::to_string(row.position + 1) : std::string("new");
    Element& line = body.Add("tr").Attribute("id", HtmlId() + "_row_" + rowKey).Class("wf-dbgrid-row");
    if (row.current) {
        line.Class("wf-dbgrid-current");
        if (!currentRowColor_.empty()) line.Style("background-color", currentRowColor_);
        if (!currentRowTextColor_.empty()) line.Style("color", currentRowTextColor_);
    } else {
        // Bands follow the place on the page, so each page starts with the first colour; the
        // current row takes its own colours instead.
        const std::string& band = index % 2 == 0 ? firstBandColor_ : secondBandColor_;
        if (!band.empty()) line.Style("background-color", band);
    }
    for (int column = 0; column < ColumnCount(); ++column) {
        Element& cell =
            line.Add("td").Attribute("id", HtmlId() + "_cell_" + rowKey + "_" + std::to_string(column));
        RenderCell(context, cell, row, column, rowKey);
    }
}

void DBGrid::RenderCell(RenderContext& context, Element& cell, const Row& row, int column,
                        const std::string& rowKey) {
    const Column& settings = ColumnAt(column);
    // Not null here: Layout gives rows only for an active data set.
    database::DataSet* dataSet = ActiveDataSet();
    // Handled before the field lookup, since this column needs no field.
    if (settings.kind == ColumnKind::RowIndicator) {
        if (!row.current) return;
        const database::DataSetState state = dataSet->State();
        cell.Class("wf-dbgrid-indicator");
        cell.Text(state == database::DataSetState::Insert ? kInsertMark
                  : state == database::DataSetState::Edit ? kEditMark
                                                          : kBrowseMark);
        return;
    }
    const database::Field* field = dataSet->FindField(settings.fieldName);
    // A column whose field the data set lacks stays empty.
    if (field == nullptr) return;
    // Just the current row gets boxes. A calculated field, or any field of a disabled grid, is
    // shown as in the other rows.
    if (row.current && DataSetEditing() && Enabled() && !field->Calculated()) {
        RenderEditor(context, cell, *field, column);
        return;
    }
    const std::string text = Text(row, *field);
    if (settings.kind == ColumnKind::CheckBox) {
        // Shows the state only; ticking happens in the box RenderEditor makes.
        Element& box = cell.Add("input")
                           .Attribute("type", "checkbox")
                           .Attribute("aria-label", settings.title)
                           .Flag("disabled");
        if (IsTicked(*field, text, settings)) box.Flag("checked");
        return;
    }
    // The inserted row has no record number to go to, and a grid that cannot move offers no links:
    // both show plain text.
    if (settings.kind == ColumnKind::Link && row.position >= 0 && Navigable()) {
        Element& link = cell.Add("button").Class("wf-dbgrid-link");
        StylePlain(link);
        link.Style("text-decoration", "underline").Style("cursor", "pointer");
        // "row:12:3" means record 12, counted from 1, and column 3, counted from 0.
        MakeClickable(context, link, HtmlId() + "_link_" + rowKey + "_" + std::to_string(column),
                      "row:" + rowKey + ":" + std::to_string(column));
        link.Text(text);
        return;
    }
    cell.Text(text);
}

void DBGrid::RenderEditor(RenderContext& context, Element& cell, const database::Field& field, int column) {
    const Column& settings = ColumnAt(column);
    // The id needs no row key, because one row at a time has boxes.
    const std::string id = HtmlId() + "_edit_" + std::to_string(column);
    // The box holds the field's own text, not the display text of the other cells: a code stays a
    // code while it is edited.
    const std::string text = field.AsString();
    Element& input = cell.Add("input").Attribute("id", id);
    if (settings.kind == ColumnKind::CheckBox) {
        const bool checked = IsTicked(field, text, settings);
        input.Attribute("type", "checkbox").Attribute("value", "1");
        if (checked) input.Flag("checked");
        // The state is kept in the form ReadSubmitted compares with the post.
        editorRendered_[column] = checked ? "checked" : "";
    } else {
        // A refused text is shown as typed; what counts as rendered is the field's, so posting that text
        // again tries it again.
        const auto refused = refused_.find(column);
        input.Attribute("type", "text").Attribute("value", refused == refused_.end() ? text : refused->second);
        input.Class("wf-edit");
        const database::DataType type = field.DataType();
        if ((type == database::DataType::Char || type == database::DataType::Varchar) && field.Size() > 0)
            input.Attribute("maxlength", std::to_string(field.Size()));
        input.Style("width", "100%").Style("box-sizing", "border-box");
        // This changes the look alone; the posted letters are converted in ReadSubmitted.
        if (settings.upperCase) input.Style("text-transform", "uppercase");
        editorRendered_[column] = text;
    }
    // The cell's box is named by its column's title.
    input.Attribute("name", id).Attribute("aria-label", settings.title);
    // Leads ReadSubmitted from the posted id back to the column.
    editorColumns_[id] = column;
    context.RegisterInput(id, *this);
}

// --- the post ------------------------------------------------------------------------------------

void DBGrid::ReadSubmitted(const FormValues& values, const std::string& id) {
    const auto editor = editorColumns_.find(id);
    // An id the last render did not give to a box is ignored.
    if (editor == editorColumns_.end()) return;
    const int column = editor->second;
    const auto rendered = editorRendered_.find(column);
    // Forgotten when the record or the state changed since the render: the value was typed for another.
    if (rendered == editorRendered_.end() || !DataSetEditing()) return;
    const Column& settings = ColumnAt(column);
    database::Field* field = ActiveDataSet()->FindField(settings.fieldName);
    // Checked again at the post, since the columns or fields may differ from those rendered.
    if (field == nullptr || field->Calculated()) return;
    if (settings.kind == ColumnKind::CheckBox) {
        // A browser sends nothing for an unticked box, so presence alone tells the state.
        const bool checked = values.Has(id);
        // An unchanged state leaves the field alone. A field holding "X", with "S" and "N" as the
        // column's texts, shows unticked and keeps "X" until the user ticks the box.
        if ((checked ? "checked" : "") == rendered->second) return;
        if (field->DataType() == database::DataType::Boolean)
            field->SetAsBoolean(checked);
        else
            field->SetAsString(checked ? settings.valueChecked : settings.valueUnchecked);
        return;
    }
    if (!values.Has(id)) return;
    // Done before the comparison below, so that going back to the field's own text also drops the
    // refused one.
    refused_.erase(column);
    std::string text = values.Get(id);
    // The box has one line, so line breaks are removed.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    // Text posted as it was rendered does not touch the field, so its setter cannot refuse a value
    // the user left alone.
    if (text == rendered->second) return;
    // Kept before the change of case, so that a refused text comes back just as typed.
    const std::string typed = text;
    try {
        // A column's own rule takes the place of the Latin-1 conversion; what it throws is handled
        // like a refusal by the field.
        if (settings.upperCase) text = settings.upperCaseRule ? settings.upperCaseRule(text) : UpperCase(text);
        field->SetAsString(text);
    } catch (const std::exception& error) {
        // RenderEditor shows this text until the box is read again or the data set reports a
        // change that clears it.
        refused_[column] = typed;
        // One grid holds many boxes: the message names the column.
        throw InputRefused::Of(settings.title, error.what());
    }
}

void DBGrid::HandleEvent(const std::string& kind, const std::string& argument) {
    // Accepts only clicks the last render offered; after ForgetRender none pass until the next
    // render.
    if (kind != "click" || !renderedArguments_.contains(argument)) return;
    const std::vector<std::string_view> parts = SplitArgument(argument);
    if (parts[0] == "find" && parts.size() == 1) {
        if (OnFind) OnFind(this);
        return;
    }
    if (parts[0] == "title" && parts.size() == 2) {
        const auto column = ParseNumber(parts[1]);
        // The column is checked again, as the columns may have changed since the render.
        if (!column || *column < 0 || *column >= ColumnCount() || !ColumnAt(*column).titleClickable) return;
        if (OnTitleClick) OnTitleClick(*this, *column);
        return;
    }
    // Finding and title clicks are settled above, as they do not need a movable data set. The
    // steps below move it, and Navigable also ensures that there is one.
    if (!Navigable()) return;
    database::DataSet& dataSet = *ActiveDataSet();
    if (parts[0] == "page" && parts.size() == 2) {
        const auto page = ParseNumber(parts[1]);
        // Worked out anew, so the page is checked against the records there are now.
        const PageLayout layout = Layout();
        if (!page || *page < 1 || *page > layout.pageCount) return;
        // The same page size as in Layout, or the jump would miss the page's start. Page 3 at 10
        // rows goes to record (3 - 1) * 10 + 1 = 21.
        const int rows = rowsPerPage_ > 0 ? rowsPerPage_ : dataSet.RecordCount();
        dataSet.SetRecNo((*page - 1) * rows + 1);
        return;
    }
    if (parts[0] == "row" && parts.size() == 3) {
        const auto record = ParseNumber(parts[1]);
        const auto column = ParseNumber(parts[2]);
        // Records may have gone since the render, so the number is checked against the present
        // count.
        if (!record || !column || *record < 1 || *record > dataSet.RecordCount()) return;
        if (*column < 0 || *column >= ColumnCount() || ColumnAt(*column).kind != ColumnKind::Link) return;
        // The clicked record becomes current first, so the handler finds it in the data set.
        dataSet.SetRecNo(*record);
        // Copied: the handler may change the grid's columns.
        const ColumnEvent onClick = ColumnAt(*column).onClick;
        if (onClick) onClick(*this, *column);
    }
}

// Refused texts are not cleared here: Render calls this first, and RenderEditor still has to show
// them.
void DBGrid::ForgetRender() {
    renderedArguments_.clear();
    editorColumns_.clear();
    editorRendered_.clear();
}

void DBGrid::DataSetStateChanged() {
    // Rows, pages and editors of the last render belong to a state that is over.
    ForgetRender();
    // A refused text belongs to the edit in which it was typed.
    refused_.clear();
}

void DBGrid::DataSetDataChanged(const database::Field* field) {
    // A change to one field keeps the records: ReadSubmitted sets fields box by box, and the later
    // boxes of the same post still need them. A null field stands for the data as a whole.
    if (field != nullptr) return;
    ForgetRender();
    refused_.clear();
}

}  // namespace webform
