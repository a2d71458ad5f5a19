/*
 * Supplies the session data and the page that the tests run against. The site data opens the
 * products through its own connection; the page constructor then fetches it from the current
 * session, binds its controls to the data source and installs handlers that write to the session's
 * event list. A session must therefore have its site data before a page is created in it. Tests
 * read the list to learn which handlers ran and in what order.
 */
#include "DataboundTestPage.h"

#include "webform/Session.h"

namespace webform::testing {

namespace {
// These spellings appear in the event log and must match the names the navigator tests use.
const char* ButtonName(DBNavigator::Button button) {
    switch (button) {
        case DBNavigator::Button::First:
            return "first";
        case DBNavigator::Button::Prior:
            return "prior";
        case DBNavigator::Button::Next:
            return "next";
        case DBNavigator::Button::Last:
            return "last";
        case DBNavigator::Button::Insert:
            return "insert";
        case DBNavigator::Button::Delete:
            return "delete";
        case DBNavigator::Button::Edit:
            return "edit";
        case DBNavigator::Button::Post:
            return "post";
        case DBNavigator::Button::Cancel:
            return "cancel";
    }
    return "";
}
}  // namespace

DataboundSiteData::DataboundSiteData(std::vector<std::string> loginEntries) {
    // Has to be in place before Open below, which needs the connection and so its login
    // parameters.
    connection.OnLogin = [entries = std::move(loginEntries)](std::vector<std::string>& params) {
        params.insert(params.end(), entries.begin(), entries.end());
    };
    // The data set uses the connection and the source points at the data set. Their order as
    // members makes destruction run the other way round: source, data set, connection.
    products = std::make_unique<database::ClientDataSet>(connection);
    // With this order record number and CODIGO agree on the seeded rows, so record 4 is Delta.
    products->SetCommandText("select * from PRODUTO order by CODIGO");
    products->Open();
    source = std::make_unique<database::DataSource>(products.get());
}

const PageClass& TDataboundPage::Class() {
    // Built on the first call and shared from then on by the application and each page.
    static const PageClass pageClass = DeclarePage<TDataboundPage>("TDataboundPage", "Dados");
    return pageClass;
}

TDataboundPage::TDataboundPage() : Page(Class()) {
    auto& data = Session::Current().Data<DataboundSiteData>();
    database::DataSource* source = data.source.get();
    // The handlers below capture this pointer, not the page, so the session data has to outlive
    // them.
    std::vector<std::string>* events = &data.events;

    name = Add<DBEdit>("Nome");
    password = Add<DBEdit>("Senha");
    password->SetPasswordPrompt(true);
    authorised = Add<DBCheckBox>("Autorizado", "Autorizado");
    active = Add<DBCheckBox>("Ativo", "Ativo");
    environment = Add<DBComboBox>("Ambiente");
    environment->SetItems({"Windows", "Linux", "Outros"});
    entry = Add<DBDatePicker>("Entrada");
    description = Add<DBMemo>("Descricao");
    initials = Add<DBEdit>("Sigla");
    label = Add<DBLabel>("Rotulo");
    notes = Add<DBText>("Notas");
    // Pointers to the common base let one loop bind controls of different types. NOME and
    // DESCRICAO are bound twice, so two controls show the same field.
    const std::vector<std::pair<FieldBinding*, const char*>> bindings = {{name, "NOME"},
                                                                         {password, "SENHA"},
                                                                         {authorised, "AUTORIZADO"},
                                                                         {active, "ATIVO"},
                                                                         {environment, "AMBIENTE"},
                                                                         {entry, "ENTRADA"},
                                                                         {description, "DESCRICAO"},
                                                                         {initials, "SIGLA"},
                                                                         {label, "NOME"},
                                                                         {notes, "DESCRICAO"}};
    for (const auto& [control, field] : bindings) {
        control->SetDataSource(source);
        control->SetDataField(field);
    }

    grid = Add<DBGrid>("Grade");
    grid->SetDataSource(source);
    grid->SetRowsPerPage(3);
    grid->SetPagerPosition(DBGrid::PagerPosition::Top);
    grid->SetShowFindButton(true);
    // Columns count from 0 in the order they are added, and element ids and click arguments carry
    // these numbers: indicator 0, name 1, SIGLA 2, AUTORIZADO 3. A column added in between would
    // shift them.
    grid->AddColumn(DBGrid::ColumnKind::RowIndicator, "", "", 24);
    // The reference is used only until the next AddColumn, so it does not matter whether adding
    // columns moves the earlier ones.
    DBGrid::Column& nameColumn = grid->AddColumn(DBGrid::ColumnKind::Link, "Nome", "NOME", 200);
    nameColumn.titleClickable = true;
    nameColumn.onClick = [events](DBGrid& clicked, int column) {
        events->push_back("link " + std::to_string(column) + " at " +
                          std::to_string(clicked.GetDataSource()->GetDataSet()->RecNo()));
    };
    grid->AddColumn(DBGrid::ColumnKind::Text, "Sigla", "SIGLA", 60).upperCase = true;
    grid->AddColumn(DBGrid::ColumnKind::CheckBox, "Autorizado", "AUTORIZADO", 65);
    grid->SetSortColumn(1);
    grid->SetCurrentRowColors("#0080C0", "#FFFFFF");
    grid->SetRowBandColors("#FFFFFF", "#EDF5F8");
    grid->SetHeaderBackgroundColor("#59C5FF");
    grid->OnTitleClick = [events](DBGrid&, int column) {
        events->push_back("title " + std::to_string(column));
    };
    grid->OnFind = [events](Component*) { events->push_back("find"); };

    navigator = Add<DBNavigator>("Navegador");
    navigator->SetDataSource(source);
    // Runs ahead of the action and can stop it by throwing, so this entry alone does not prove
    // that anything happened.
    navigator->BeforeAction = [events](DBNavigator&, DBNavigator::Button button) {
        events->push_back(std::string("before ") + ButtonName(button));
    };
    // Called after the action has succeeded, hence "after": a refused post leaves only its
    // "before" entry.
    navigator->OnClick = [events](DBNavigator&, DBNavigator::Button button) {
        events->push_back(std::string("after ") + ButtonName(button));
    };

    send = Add<Button>("Enviar", "Enviar");
    send->OnClick = [](Component*) {};
}

}  // namespace webform::testing
