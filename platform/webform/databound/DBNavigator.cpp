/*
 * Renders one image button per visible action and turns a click on it back into a call on the
 * bound data set. ButtonEnabled decides from the live state what may act; Render uses it to choose
 * the image, registers the acting buttons as targets and notes them in renderedEnabled_.
 * HandleEvent checks that note and the live state again, then runs BeforeAction, Perform and
 * OnClick in that order. Because the note comes from Render, a click does nothing until a render
 * has shown its button enabled.
 */
#include "webform/databound/DBNavigator.h"

#include "database/ClientDataSet.h"

namespace webform {

DBNavigator::DBNavigator(Container& owner, std::string name) : Control(owner, std::move(name)) {
    // The order is name, enabled image, disabled image, hint, confirmation. The name goes into the
    // HTML id and the event argument, so it must differ between buttons: HandleEvent stops at the
    // first match.
    settings_[Button::First] = {"first", "primeiroon.gif", "primeirooff.gif", "Primeiro", ""};
    settings_[Button::Prior] = {"prior", "anterioron.gif", "anterioroff.gif", "Anterior", ""};
    settings_[Button::Next] = {"next", "proximoon.gif", "proximooff.gif", "Próximo", ""};
    settings_[Button::Last] = {"last", "ultimoon.gif", "ultimooff.gif", "Último", ""};
    settings_[Button::Insert] = {"insert", "novoon.gif", "novooff.gif", "Novo", ""};
    settings_[Button::Delete] = {"delete", "excluiron.gif", "excluiroff.gif", "Excluir",
                                 "Confirma a exclusão ?"};
    settings_[Button::Edit] = {"edit", "editaron.gif", "editaroff.gif", "Editar", ""};
    settings_[Button::Post] = {"post", "salvaron.gif", "salvaroff.gif", "Salvar", "Confirma Salvar ?"};
    settings_[Button::Cancel] = {"cancel", "cancelaron.gif", "cancelaroff.gif", "Cancelar",
                                 "Deseja realmente cancelar essas alterações ?"};
    // Taken from the map's keys, so a button given settings above is shown without a second list
    // to keep.
    for (const auto& [button, settings] : settings_) visibleButtons_.insert(button);
}

void DBNavigator::SetImages(Button button, std::string enabledImage, std::string disabledImage) {
    settings_[button].enabledImage = std::move(enabledImage);
    settings_[button].disabledImage = std::move(disabledImage);
}

bool DBNavigator::ButtonEnabled(Button button) const {
    database::DataSet* dataSet = ActiveDataSet();
    if (!Enabled() || dataSet == nullptr) return false;
    const bool editing = DataSetEditing();
    const bool empty = dataSet->IsEmpty();
    const bool editable = dynamic_cast<database::ClientDataSet*>(dataSet) != nullptr;
    // Bof and Eof alone do not say it: after Open the first record is current without Bof.
    const bool atFirst = empty || dataSet->Bof() || dataSet->RecNo() <= 1;
    // With three records, RecNo 3 already counts as last even before Eof is set, so Next and Last
    // go off; on an empty data set both directions are off.
    const bool atLast = empty || dataSet->Eof() || dataSet->RecNo() >= dataSet->RecordCount();
    switch (button) {
        case Button::First:
        case Button::Prior:
            return !atFirst;
        case Button::Next:
        case Button::Last:
            return !atLast;
        // An empty data set can still take a new record, so emptiness is tested for Delete and
        // Edit but not here.
        case Button::Insert:
            return editable && !editing;
        case Button::Delete:
        case Button::Edit:
            return editable && !editing && !empty;
        case Button::Post:
        case Button::Cancel:
            return editable && editing;
    }
    return false;
}

void DBNavigator::Render(RenderContext& context, Element& into) {
    // Emptied first so that it describes this render alone; a button hidden or disabled since the
    // last one must not stay clickable.
    renderedEnabled_.clear();
    Element& bar = into.Add("div").Class("wf-dbnavigator");
    ApplyCommon(bar);
    bar.Style("display", "flex").Style("flex-direction", "row").Style("align-items", "center");
    for (const auto& [button, settings] : settings_) {
        if (!visibleButtons_.contains(button)) continue;
        const bool enabled = ButtonEnabled(button);
        const std::string id = HtmlId() + "_" + settings.name;
        Element& element =
            bar.Add("button").Attribute("id", id).Attribute("type", "button").Class("wf-image-button");
        if (!settings.hint.empty()) element.Attribute("title", settings.hint);
        Element& image = element.Add("img");
        image.Attribute("src", context.ResourcePrefix(), enabled ? settings.enabledImage : settings.disabledImage);
        image.Attribute("alt", settings.hint);
        if (buttonWidth_ > 0) image.Attribute("width", std::to_string(buttonWidth_));
        if (buttonHeight_ > 0) image.Attribute("height", std::to_string(buttonHeight_));
        // Leaves before the button gets a click argument or a target, and before it enters
        // renderedEnabled_, so HandleEvent would turn its click down.
        if (!enabled) {
            element.Flag("disabled");
            continue;
        }
        element.Attribute("type", "submit").Attribute("name", "__event").Attribute("value", id);
        element.Attribute("data-wf-click", "").Attribute("data-wf-arg", settings.name);
        if (!settings.confirmation.empty()) element.Attribute("data-confirm", settings.confirmation);
        // Only a post waits for the required boxes; moving or cancelling must not.
        if (button != Button::Post) element.Attribute("data-novalidate", "");
        context.RegisterTarget(id, *this);
        renderedEnabled_.insert(button);
    }
}

void DBNavigator::HandleEvent(const std::string& kind, const std::string& argument) {
    if (kind != "click") return;
    for (const auto& [button, settings] : settings_) {
        if (settings.name != argument) continue;
        // Shown enabled at the last render and still so now: a stale page asks nothing of the data set.
        if (!renderedEnabled_.contains(button) || !visibleButtons_.contains(button) || !ButtonEnabled(button))
            return;
        const Button clicked = button;
        // Copied: a handler may replace them.
        const ButtonEvent before = BeforeAction;
        const ButtonEvent after = OnClick;
        // An exception here skips Perform, and one from Perform skips OnClick, since nothing is
        // caught in between.
        if (before) before(*this, clicked);
        Perform(clicked);
        if (after) after(*this, clicked);
        return;
    }
}

void DBNavigator::Perform(Button button) {
    // Looked up again after BeforeAction, which may have closed the data set or bound another
    // source.
    database::DataSet* dataSet = ActiveDataSet();
    if (dataSet == nullptr) return;
    auto* client = dynamic_cast<database::ClientDataSet*>(dataSet);
    switch (button) {
        case Button::First:
            dataSet->First();
            break;
        case Button::Prior:
            dataSet->Prior();
            break;
        case Button::Next:
            dataSet->Next();
            break;
        case Button::Last:
            dataSet->Last();
            break;
        case Button::Insert:
            if (client) client->Insert();
            break;
        case Button::Delete:
            if (client) client->Delete();
            break;
        case Button::Edit:
            if (client) client->Edit();
            break;
        case Button::Post:
            if (client) client->Post();
            break;
        case Button::Cancel:
            if (client) client->Cancel();
            break;
    }
}

// Agrees with Render, which leaves data-novalidate off the post button: a "post" click needs the
// required boxes filled, a "next" click does not.
bool DBNavigator::ChecksRequired(const std::string& kind, const std::string& argument) const {
    return kind == "click" && argument == settings_.at(Button::Post).name;
}

// Looks at the argument alone: "cancel" gives false, while "next" gives true, so moving still
// takes the boxes' values.
bool DBNavigator::TakesInput(const std::string&, const std::string& argument) const {
    return argument != settings_.at(Button::Cancel).name;
}

}  // namespace webform
