/*
 * Builds the label and box pairs through which one product is edited. The constructor adds the
 * title bar, then the grid region, then the rows in the order they are shown; AddEdit, AddDate and
 * AddMemo each call AddLabel first, so that the caption takes the row's first cell and the box the
 * next. All boxes share the one data source and differ in the field they name. The form holds
 * references to the page and the source, so both must outlive it.
 */
#include "pages/products/ProductDetailForm.h"

#include <algorithm>

#include "pages/products/ProductLooks.h"

namespace {

const webform::Font kLabelFont{"Verdana", 10, true, false, ""};
const webform::Font kNoteFont{"Verdana", 7, true, false, ""};

}  // namespace

ProductDetailForm::ProductDetailForm(webform::Page& page, webform::Region& region,
                                     database::DataSource& source)
    : page_(page), source_(source) {
    IWRectangle1 = page.Add<webform::Rectangle>("IWRectangle1", "Dados do Produto (Sistema/Software)");
    product_looks::TitleBar(*IWRectangle1, 29);
    IWRectangle1->SetParent(region);
    // Must be set before the first row is added: the Add helpers give their controls this region
    // as parent, and fields_ has no value until here.
    fields_ = page.Add<webform::Region>("Campos", webform::Region::Layout::Grid);
    fields_->SetParent(region);

    // The name's box keeps to 80 of the column's 120; the responsible's to the column's 50.
    TIWDBAdvEdit9 = AddEdit("TIWDBAdvEdit9", "Título/Nome do Sistema", "NOME", 80);
    // A product is known by its name in every list: none, or blanks alone, is refused.
    TIWDBAdvEdit9->SetRequired(true);
    TIWDBDatePicker1 = AddDate("TIWDBDatePicker1", "Data de Entrada no Mercado", "DATA_ENTRADA");
    TIWDBAdvEdit1 = AddEdit("TIWDBAdvEdit1", "Número/Código da Versão", "VERSAO", 0);
    TIWDBDatePicker2 = AddDate("TIWDBDatePicker2", "Data de Entrada da Versão", "DATA_VERSAO");
    // The form's one combo box, so its row is built by hand with the helpers' steps. The label
    // comes before the box to take the first cell; four rows precede it, which makes it IWLabel5.
    webform::Label* environment = AddLabel("Ambiente Operacional");
    IWDBComboBox1 = page.Add<webform::DBComboBox>("IWDBComboBox1");
    environment->SetFor(IWDBComboBox1);
    IWDBComboBox1->SetDataSource(&source_);
    IWDBComboBox1->SetDataField("AMBIENTE");
    IWDBComboBox1->SetItems({"Windows", "Linux", "DOS", "Web", "Outros"});
    IWDBComboBox1->SetNoSelectionText("-- Selecione --");
    IWDBComboBox1->SetNoSelectionOnlyUntilChosen(true);
    IWDBComboBox1->SetFriendlyName("Ambiente Operacional");
    IWDBComboBox1->SetWidth(400);
    IWDBComboBox1->SetParent(*fields_);
    TIWDBAdvEdit11 = AddEdit("TIWDBAdvEdit11", "Responsável Técnico", "RESPONSAVEL", 50);
    IWDBMemo2 = AddMemo("IWDBMemo2", "Descrição do Sistema", "DESCRICAO");
    IWDBMemo1 = AddMemo("IWDBMemo1", "Principais Clientes", "CLIENTES");
    // The fourth argument makes AddLabel build a caption with a note under it, which uses up two
    // label numbers, here IWLabel9 and IWLabel10.
    IWDBMemo4 = AddMemo("IWDBMemo4", "Linguagens de Desenvolvimento", "LINGUAGENS",
                        "(Exemplos: Delphi, Java, Visual Basic...)");
    IWDBMemo5 =
        AddMemo("IWDBMemo5", "Bancos de dados", "BANCOS", "(Exemplos: Oracle, SQL Server, Interbase...)");
    IWDBMemo6 = AddMemo("IWDBMemo6", "Principais Padrões Utilizados", "PADROES",
                        "(Exemplos: LPM, XML, Cartão SUS...)");
    IWDBMemo3 = AddMemo("IWDBMemo3", "Informações Adicionais", "INFORMACOES");
}

// Names labels by a running number, raised before use, so the first is IWLabel1. A note takes a
// number of its own: the last row, after three rows with notes, gets IWLabel15. The names follow
// the order of the calls, so a row inserted in the middle renames every label after it.
webform::Label* ProductDetailForm::AddLabel(const char* text, const char* note) {
    const std::string name = "IWLabel" + std::to_string(++labelCount_);
    if (note == nullptr) {
        auto* label = page_.Add<webform::Label>(name, text);
        label->GetFont() = kLabelFont;
        label->SetParent(*fields_);
        return label;
    }
    // The label and its note under it share the row's first cell.
    auto* cell = page_.Add<webform::Region>("Rotulo" + name, webform::Region::Layout::Column);
    // Only the cell joins the grid; the label and the note go inside it. Placed in the grid
    // directly, the note would take the cell meant for the box and shift everything after it.
    cell->SetParent(*fields_);
    auto* label = page_.Add<webform::Label>(name, text);
    label->GetFont() = kLabelFont;
    label->SetParent(*cell);
    auto* noteLabel = page_.Add<webform::Label>("IWLabel" + std::to_string(++labelCount_), note);
    noteLabel->GetFont() = kNoteFont;
    noteLabel->SetParent(*cell);
    // The caption is returned, not the note, because the callers tie the result to their box with
    // SetFor.
    return label;
}

// The label text serves twice, as the caption and as the box's friendly name, so the two cannot
// drift apart. The field is a column name of the bound source.
webform::DBEdit* ProductDetailForm::AddEdit(const char* control, const char* label, const char* field,
                                            int maxLength) {
    webform::Label* caption = AddLabel(label);
    auto* box = page_.Add<webform::DBEdit>(control);
    caption->SetFor(box);
    box->SetDataSource(&source_);
    box->SetDataField(field);
    // 0 leaves the limit to the column's size.
    box->SetMaxLength(maxLength);
    box->SetFriendlyName(label);
    box->SetWidth(400);
    box->SetParent(*fields_);
    return box;
}

webform::DBDatePicker* ProductDetailForm::AddDate(const char* control, const char* label, const char* field) {
    webform::Label* caption = AddLabel(label);
    auto* picker = page_.Add<webform::DBDatePicker>(control);
    caption->SetFor(picker);
    picker->SetDataSource(&source_);
    picker->SetDataField(field);
    picker->SetFriendlyName(label);
    // The calendar's texts are English although the form's labels are Portuguese; they are set per
    // picker, so a picker made without AddDate would not get them.
    product_looks::EnglishCalendar(*picker);
    picker->SetParent(*fields_);
    return picker;
}

webform::DBMemo* ProductDetailForm::AddMemo(const char* control, const char* label, const char* field,
                                            const char* note) {
    // A null note, the default, is passed on as it is and gives a plain label without a cell of
    // its own.
    webform::Label* caption = AddLabel(label, note);
    auto* memo = page_.Add<webform::DBMemo>(control);
    caption->SetFor(memo);
    memo->SetDataSource(&source_);
    memo->SetDataField(field);
    memo->SetFriendlyName(label);
    // The width of 400 matches the edit boxes and the combo box, which keeps the column's right
    // edge straight.
    memo->SetSize(400, 50);
    memo->SetParent(*fields_);
    return memo;
}
