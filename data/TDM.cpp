#include "data/TDM.h"

#include <cctype>

#include "common/Text.h"
#include "core/SiteConfiguration.h"
#include "core/SiteErrors.h"
#include "core/SiteLog.h"
#include "data/Accounts.h"
#include "data/Declarations.h"
#include "data/PasswordScrambling.h"
#include "data/Permissions.h"
#include "data/ProductList.h"
#include "data/SiteConnection.h"
#include "data/UnitOfWork.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/SqlText.h"
#include "database/Transaction.h"

namespace {

const char* UpdateKindName(database::UpdateKind kind) {
    switch (kind) {
        case database::UpdateKind::Insert:
            return "inclusão";
        case database::UpdateKind::Modify:
            return "alteração";
        case database::UpdateKind::Delete:
            break;
    }
    return "exclusão";
}

}  // namespace

TDM::TDM()
    : CDSUsuarios(BD),
      CDSGruposUsu(BD),
      CDSGrupos(BD),
      CDSPermissoes(BD),
      CDSGrpPermissoes(BD),
      SDSEmpresas(BD),
      SDSAuditores(BD),
      SDSConsultores(BD),
      SDSProdutos(BD),
      SDSListaEmpProdutos(BD, std::make_unique<ProductListSource>()),
      SDSAuditoria(BD),
      SDSP_GERACHAVE(BD),
      nomesGrupos_([this] { return GroupNames(BD); }),
      nomesPermissoes_([this] { return PermissionNames(BD); }),
      publicacoesRetiradas_([this] {
          CodeNames::Names retiradas;
          for (const std::int32_t produto : ProductsWithdrawn(BD)) retiradas[produto] = "retirada";
          return retiradas;
      }),
      rights_(*this) {
    UseSiteConnection(BD);
    BD.OnLogin = [this](std::vector<std::string>& params) { BDLogin(params); };
    BD.OnConnectionFailure = [this](const database::DatabaseError& error) {
        connectionLost_ = true;
        site::LogError(std::string("conexão com o banco de dados perdida: ") + error.what());
    };

    CDSUsuarios.SetCommandText("select *  from USUARIOS where Tipo<>'A'\nand SISTEMA=:SISTEMA AND EMPRESA=:EMPRESA");
    CDSGruposUsu.SetCommandText(
        "select * from USUARIOS_GRUPO WHERE USUARIO=:USUARIO AND SISTEMA=:SISTEMA AND EMPRESA=:EMPRESA");
    CDSGruposUsu.AddCalculatedField("NMGRUPO", database::DataType::Varchar, 60);
    CDSGrupos.SetCommandText("select * from GRUPOS WHERE SISTEMA=:SISTEMA AND EMPRESA=:EMPRESA");
    CDSPermissoes.SetCommandText("select  * from PERMISSOES WHERE SISTEMA=:SISTEMA");
    CDSGrpPermissoes.SetCommandText(
        "select * from GRUPOS_PERMISSAO WHERE GRUPO=:GRUPO AND EMPRESA=:EMPRESA AND SISTEMA=:SISTEMA");
    // As long as the permission's description (PERMISSOES.DESCRICAO): a shortened name would match no
    // permission when the grant is revoked by its name.
    CDSGrpPermissoes.AddCalculatedField("NMPERMISSAO", database::DataType::Varchar, 120);
    SDSEmpresas.SetCommandText("select * from CERT_EMPRESAS where codigo=:id");
    SDSAuditores.SetCommandText("select * from CERT_AUDITORES where codigo=:id");
    SDSConsultores.SetCommandText("select * from CERT_CONSULTORES where codigo=:id");
    SDSProdutos.SetCommandText(kProdutosDaEmpresa);
    SDSProdutos.AddCalculatedField("DESC_STATUS", database::DataType::Varchar, 30);
    SDSListaEmpProdutos.AddCalculatedField("DESC_STATUS", database::DataType::Varchar, 30);
    SDSP_GERACHAVE.SetProcedureName("CERT_SP_GERA_CHAVE");

    // Rule 1: every post and delete is written at once (only posts of CDSPermissoes); accounts,
    // memberships, groups and grants each in a unit of work with what goes with them.
    const auto applyAfterChange = [this](database::DataSet& dataset) { AplicaAlteracoes(dataset); };
    for (database::ClientDataSet* dataset : {&SDSEmpresas, &SDSAuditores, &SDSConsultores, &SDSProdutos}) {
        dataset->AfterPost = applyAfterChange;
        dataset->AfterDelete = applyAfterChange;
    }
    rights_.Attach();
    // The names of rules 5 and 6 follow the catalogues as this session opens and changes them.
    for (auto* event : {&CDSGrupos.AfterPost, &CDSGrupos.AfterDelete})
        *event = [this, write = *event](database::DataSet& dataset) {
            // Whatever became of the change.
            try {
                write(dataset);
            } catch (...) {
                nomesGrupos_.Refresh();
                throw;
            }
            nomesGrupos_.Refresh();
        };
    CDSGrupos.AfterOpen = [this](database::DataSet&) { nomesGrupos_.Refresh(); };
    CDSPermissoes.AfterPost = [this](database::DataSet& dataset) {
        AplicaAlteracoes(dataset);
        nomesPermissoes_.Refresh();
    };
    CDSPermissoes.AfterOpen = [this](database::DataSet&) { nomesPermissoes_.Refresh(); };
    // What the database refuses stays pending in the dataset, marked with the refusal; the refusal's own
    // text goes to the log.
    for (database::ClientDataSet* dataset :
         {&CDSUsuarios, &CDSGruposUsu, &CDSGrupos, &CDSPermissoes, &CDSGrpPermissoes, &SDSEmpresas,
          &SDSAuditores, &SDSConsultores, &SDSProdutos}) {
        dataset->OnReconcileError = [](database::ClientDataSet& refused, const database::DatabaseError& error,
                                       database::UpdateKind kind) {
            site::LogError(std::string("gravação recusada pelo banco de dados (") + UpdateKindName(kind) +
                           " em " + refused.UpdateTableName() + "): " + error.what());
        };
    }
    // Rule 5's display: the membership's group shows as its name.
    CDSGruposUsu.SetDisplayText("GRUPO", [this](const database::FieldValue& value) {
        return value.IsNull() ? std::string() : nomesGrupos_.NameOf(value.AsInteger());
    });

    CDSUsuarios.BeforePost = [this](database::DataSet& dataset) { CDSUsuariosBeforePost2(dataset); };
    CDSGrupos.BeforePost = [this](database::DataSet& dataset) { CDSGruposBeforePost(dataset); };
    CDSGrpPermissoes.AfterInsert = [this](database::DataSet& dataset) {
        CDSGrpPermissoesAfterInsert(dataset);
    };
    CDSGruposUsu.OnCalcFields = [this](database::DataSet& dataset) { CDSGruposUsuCalcFields(dataset); };
    CDSGrpPermissoes.OnCalcFields = [this](database::DataSet& dataset) { CDSGrpPermissoesCalcFields(dataset); };
    SDSProdutos.AfterInsert = [this](database::DataSet& dataset) { SDSProdutosAfterInsert(dataset); };
    SDSProdutos.OnCalcFields = [this](database::DataSet& dataset) { ProdutosCalcFields(dataset); };
    SDSListaEmpProdutos.OnCalcFields = [this](database::DataSet& dataset) { ProdutosCalcFields(dataset); };
    // The products' lists are read again at their next opening, and their withdrawn publications with them.
    SDSProdutos.AfterClose = [this](database::DataSet&) { publicacoesRetiradas_.Refresh(); };
    SDSListaEmpProdutos.AfterClose = [this](database::DataSet&) { publicacoesRetiradas_.Refresh(); };
    SDSListaEmpProdutos.BeforeDelete = [this](database::DataSet& dataset) {
        SDSListaEmpProdutosBeforeDelete(dataset);
    };
}

TDM::~TDM() = default;

void TDM::BDLogin(std::vector<std::string>& params) {
    // A server that just went away would make every later statement of this request wait for its own
    // connect time-out: the next request tries again.
    if (connectionLost_)
        throw database::DatabaseError(
            database::ErrorKind::ConnectionFailure,
            "A conexão com o banco de dados foi perdida. Tente novamente em alguns instantes.");
    params = SiteLogin(BD);
}

std::string TDM::DecodificaSenha(const std::string& stored) { return UnscrambleConfiguredPassword(stored); }

void TDM::RequestEnded() {
    if (BD.InTransaction())
        site::LogError("uma unidade de trabalho ficou aberta ao fim do pedido e foi desfeita: a página não a "
                       "confirmou nem a desfez");
    BD.Close();
}

void TDM::Rest() {
    nomesGrupos_.Refresh();
    nomesPermissoes_.Refresh();
    publicacoesRetiradas_.Refresh();
}

std::int32_t TDM::GeraID(const std::string& generator) {
    const auto result = BD.ExecuteCommitted("select Gen_id(" + database::PlainIdentifier(generator) +
                                            ",1) from rdb$DATABASE");
    return static_cast<std::int32_t>(std::get<std::int64_t>(result.Rows.at(0).at(0)));
}

std::int32_t TDM::GeraChave(const std::string& counter) {
    // Its own transaction, beside any the page holds; it rolls back on every way out but the
    // commit.
    database::Transaction transaction(BD, GeraID("ID_TRANSACAO"));
    SDSP_GERACHAVE.ParamByName("NOME_TABELA").SetAsString(counter);
    SDSP_GERACHAVE.ExecProc(transaction);
    const auto key = static_cast<std::int32_t>(SDSP_GERACHAVE.ParamByName("NOVO_CODIGO").AsInteger());
    transaction.Commit();
    return key;
}

void TDM::AbreProdutosDaEmpresa(std::int32_t empresa) {
    if (SDSProdutos.CommandText() != kProdutosDaEmpresa) SDSProdutos.SetCommandText(kProdutosDaEmpresa);
    SDSProdutos.Close();
    SDSProdutos.ParamByName("empresa").SetAsInteger(empresa);
    SDSProdutos.Open();
}

void TDM::UsaProdutoPorCodigo() {
    if (SDSProdutos.CommandText() != kProdutoPorCodigo) SDSProdutos.SetCommandText(kProdutoPorCodigo);
}

void TDM::AbreProduto(std::int32_t codigo) {
    UsaProdutoPorCodigo();
    SDSProdutos.Close();
    SDSProdutos.ParamByName("ID").SetAsInteger(codigo);
    SDSProdutos.Open();
}

void TDM::BindSiteNumbers(database::ClientDataSet& dataset) {
    const int empresa = SiteConfiguration::Values()->Empresa();
    if (auto* sistema = dataset.Params().FindParam("SISTEMA")) sistema->SetAsInteger(kSistema);
    if (auto* company = dataset.Params().FindParam("EMPRESA")) company->SetAsInteger(empresa);
}

database::Executor TDM::RuleExecutor() {
    if (work_) return database::Executor(work_->Transaction());
    return database::Executor(BD);
}

void TDM::AbreAuditoria(const AuditFilter& filter, int skipped, int count) {
    OpenAuditEntries(SDSAuditoria, filter, skipped, count);
}

void TDM::Tell(const std::exception& refusal) const {
    if (owner_.refused) owner_.refused(refusal);
}

void TDM::Pesquisa(const std::string& text, const std::string& field, database::ClientDataSet& dataset) {
    // The caller has ordered the dataset by the field.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int position = dataset.RecNo();
    try {
        dataset.FindNearest(lower);
    } catch (const std::exception& error) {
        if (position > 0) dataset.SetRecNo(position);
        Tell(site::InvalidSearch("pesquisa de '" + text + "' em " + field + ": " + error.what()));
    }
}

void TDM::AplicaAlteracoes(database::DataSet& dataset) {
    auto& clientDataSet = dynamic_cast<database::ClientDataSet&>(dataset);
    const int refused = clientDataSet.ApplyUpdates(-1, RuleExecutor());
    if (refused > 0)
        Tell(site::WriteRefused(clientDataSet.UpdateTableName(), static_cast<std::size_t>(refused)));
}

void TDM::CDSUsuariosBeforePost2(database::DataSet& dataset) {
    const std::string login = dataset.FieldByName("LOGIN").AsString();
    if (dataset.State() == database::DataSetState::Edit) {
        // Another account's login is refused before anything is sent, and the row stays as typed.
        const database::Field& codigo = dataset.FieldByName("CODIGO");
        if (login != dataset.FieldByName("LOGIN").OldValue().AsString() &&
            LoginTaken(RuleExecutor(), login, static_cast<std::int32_t>(codigo.AsInteger()))) {
            Tell(site::LoginTaken(login));
            throw database::Abort();
        }
        return;
    }
    if (dataset.State() != database::DataSetState::Insert) return;
    if (LoginTaken(RuleExecutor(), login)) {
        // The post is refused as the rule says, and the owner is told why.
        Tell(site::LoginTaken(login));
        throw database::Abort();
    }
    const std::string initialPassword = site_settings::InitialPassword();
    if (initialPassword.empty())
        throw site::MissingSetting("SenhaInicialUsuarios", "A senha inicial dos novos usuários");
    const int empresa = SiteConfiguration::Values()->Empresa();
    dataset.FieldByName("CODIGO").SetAsInteger(GeraChave("USUARIOS"));
    dataset.FieldByName("EMPRESA").SetAsInteger(empresa);
    dataset.FieldByName("SISTEMA").SetAsInteger(kSistema);
    dataset.FieldByName("SENHA").SetAsString(initialPassword);
}

void TDM::CDSGruposBeforePost(database::DataSet& dataset) {
    if (dataset.State() == database::DataSetState::Insert)
        dataset.FieldByName("CODIGO").SetAsInteger(GeraChave("GRUPOS"));
}

void TDM::CDSGrpPermissoesAfterInsert(database::DataSet& dataset) {
    dataset.FieldByName("EMPRESA").SetAsInteger(SiteConfiguration::Values()->Empresa());
    dataset.FieldByName("SISTEMA").SetAsInteger(kSistema);
}

void TDM::CDSGruposUsuCalcFields(database::DataSet& dataset) {
    const database::Field& grupo = dataset.FieldByName("GRUPO");
    dataset.FieldByName("NMGRUPO").SetAsString(grupo.IsNull() ? std::string()
                                                              : nomesGrupos_.NameOf(grupo.AsInteger()));
}

void TDM::CDSGrpPermissoesCalcFields(database::DataSet& dataset) {
    const database::Field& permissao = dataset.FieldByName("PERMISSAO");
    dataset.FieldByName("NMPERMISSAO")
        .SetAsString(permissao.IsNull() ? std::string() : nomesPermissoes_.NameOf(permissao.AsInteger()));
}

void TDM::SDSProdutosAfterInsert(database::DataSet& dataset) {
    try {
        dataset.FieldByName("EMPRESA").SetAsInteger(owner_.codigoUsuario ? owner_.codigoUsuario() : 0);
        dataset.FieldByName("CODIGO").SetAsInteger(GeraChave("PRODUTOS"));
    } catch (...) {
        // Without its key the new product is no product: the insert fails as a whole.
        SDSProdutos.Cancel();
        throw;
    }
}

std::string TDM::DescricaoStatus(const std::string& status, bool autorizado, bool retirada) {
    const std::string_view value = platform::text::Trim(status, " ");
    if (value.empty() || value == "C") return "Cadastrado";
    if (value == "Q") return "Questionário Respondido";
    if (value == "1") {
        if (autorizado) return "Declarado conforme  - Fase I";
        return retirada ? "Publicação retirada - Fase I" : "Aguardando análise - Fase I";
    }
    return {};
}

void TDM::ProdutosCalcFields(database::DataSet& dataset) {
    const std::string status = dataset.FieldByName("STATUS").AsString();
    const bool autorizado = platform::text::Trim(dataset.FieldByName("AUTORIZADO1").AsString(), " ") == "1";
    // Only a declared product not authorised asks whether its publication was withdrawn.
    const bool retirada = !autorizado && platform::text::Trim(status, " ") == "1" &&
                          !publicacoesRetiradas_.NameOf(dataset.FieldByName("CODIGO").AsInteger()).empty();
    dataset.FieldByName("DESC_STATUS").SetAsString(DescricaoStatus(status, autorizado, retirada));
}

void TDM::SDSListaEmpProdutosBeforeDelete(database::DataSet& dataset) {
    // The product by its own key, whatever query a page gave SDSProdutos last.
    AbreProduto(static_cast<std::int32_t>(dataset.FieldByName("CODIGO").AsInteger()));
    // A product someone else deleted already just leaves the list.
    if (SDSProdutos.IsEmpty()) return;
    const auto codigo = SDSProdutos.FieldByName("CODIGO").AsInteger();
    const std::string nome = SDSProdutos.FieldByName("NOME").AsString();
    // The product goes with its entry in the audit trail, or neither does.
    UnitOfWork work(*this);
    SDSProdutos.Delete();
    // Refused by the database (rule 1 told the user): the row stays in the list, as the product does.
    if (SDSProdutos.ChangeCount() > 0) throw database::Abort();
    RecordAuditEntry(work.Transaction(), owner_.actor ? owner_.actor() : AuditActor{},
                     {AuditKind::ProductDeleted, AuditObject("produto", codigo, nome), "", ""});
    work.Commit();
}
