#include "data/TDM.h"

#include <algorithm>
#include <cctype>

#include "core/SiteConfiguration.h"
#include "core/SiteLog.h"
#include "core/StrToInt.h"
#include "core/UserMessages.h"
#include "data/PasswordScrambling.h"
#include "data/SiteConnection.h"
#include "data/TUserSession.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Transaction.h"

namespace {

const char* const kErroGravacao = "Erro ao realizar a gravação dos dados";

std::string Sistema() { return SiteConfiguration::Values()->Sistema; }

std::string EmpresaDoArquivo() { return SiteConfiguration::Read("Empresa", "1"); }

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}


std::vector<database::Value> SiteNumbers() {
    return {std::int64_t{StrToInt(Sistema())}, std::int64_t{StrToInt(EmpresaDoArquivo())}};
}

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
    : Query1(BD),
      CDSUsuarios(BD),
      CDSGruposUsu(BD),
      CDSGrupos(BD),
      CDSPermissoes(BD),
      CDSGrpPermissoes(BD),
      SDSEmpresas(BD),
      SDSAuditores(BD),
      SDSConsultores(BD),
      SDSProdutos(BD),
      SDSListaEmpProdutos(BD),
      SDSP_GERACHAVE(BD),
      SDGera_Questionario(BD),
      nomesGrupos_(BD, "select CODIGO, DESCRICAO from GRUPOS where SISTEMA=? and EMPRESA=?", SiteNumbers),
      nomesPermissoes_(BD, "select CODIGO, DESCRICAO from PERMISSOES where SISTEMA=?",
                       [] { return std::vector<database::Value>{std::int64_t{StrToInt(Sistema())}}; }) {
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
    SDSListaEmpProdutos.SetCommandText(
        "select E.RAZAO_SOCIAL, P.NOME, P.CODIGO, P.STATUS, P.AUTORIZADO1 from CERT_EMPRESAS E, CERT_PRODUTOS P \n"
        "where E.CODIGO=P.EMPRESA\n"
        "ORDER BY P.NOME");
    SDSListaEmpProdutos.AddCalculatedField("DESC_STATUS", database::DataType::Varchar, 30);
    SDSP_GERACHAVE.SetProcedureName("CERT_SP_GERA_CHAVE");
    SDGera_Questionario.SetProcedureName("GERA_QUESTIONARIO");

    // Rule 1: every post and delete is written at once (only posts of CDSPermissoes).
    const auto applyAfterChange = [this](database::DataSet& dataset) { AplicaAlteracoes(dataset); };
    for (database::ClientDataSet* dataset : {&CDSUsuarios, &CDSGruposUsu, &CDSGrpPermissoes, &SDSEmpresas,
                                             &SDSAuditores, &SDSConsultores, &SDSProdutos}) {
        dataset->AfterPost = applyAfterChange;
        dataset->AfterDelete = applyAfterChange;
    }
    // The catalogues too; the names of rules 5 and 6 follow them as this session opens and changes them.
    const auto groupsChanged = [this](database::DataSet& dataset) {
        AplicaAlteracoes(dataset);
        nomesGrupos_.Refresh();
    };
    CDSGrupos.AfterPost = groupsChanged;
    CDSGrupos.AfterDelete = groupsChanged;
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
    params = SiteConnectionParameters();
    BD.SetConnectTimeout(site_settings::DatabaseConnectTimeoutSeconds());
    BD.SetStatementTimeout(std::chrono::seconds(site_settings::StatementTimeoutSeconds()));
}

std::string TDM::DecodificaSenha(const std::string& stored) { return UnscrambleConfiguredPassword(stored); }

void TDM::Rest() {
    if (BD.Connected() && !BD.InTransaction()) BD.Close();
}

std::int32_t TDM::GeraID(const std::string& generator) {
    // The name becomes part of the statement: only a plain identifier is taken.
    const bool identifier = !generator.empty() && std::all_of(generator.begin(), generator.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
    if (!identifier) throw std::invalid_argument("Nome de gerador inválido: " + generator);
    database::Query query(BD);
    query.SQL().Add("select Gen_id(" + generator + ",1) from rdb$DATABASE");
    query.Open();
    const auto value = static_cast<std::int32_t>(query.Fields().at(0)->AsInteger());
    query.Close();
    return value;
}

std::int32_t TDM::GeraChave(const std::string& counter) {
    // Its own transaction, beside any the page holds; it rolls back on every way out but the
    // commit.
    database::Transaction transaction(BD, GeraID("ID_TRANSACAO"));
    SDSP_GERACHAVE.ParamByName("NOME_TABELA").SetAsString(counter);
    SDSP_GERACHAVE.ExecProc();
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

void TDM::AbreProduto(std::int32_t codigo) {
    if (SDSProdutos.CommandText() != kProdutoPorCodigo) SDSProdutos.SetCommandText(kProdutoPorCodigo);
    SDSProdutos.Close();
    SDSProdutos.ParamByName("ID").SetAsInteger(codigo);
    SDSProdutos.Open();
}

std::int32_t TDM::ProximaDeclaracao() {
    Query1.Close();
    Query1.SQL().Clear();
    Query1.SQL().Add("Select NUMERO as declaracao from CERT_SP_NUM_DECLARACAO");
    Query1.Open();
    const auto number = static_cast<std::int32_t>(Query1.FieldByName("Declaracao").AsInteger());
    Query1.Close();
    return number;
}

void TDM::Pesquisa(const std::string& text, const std::string& field, database::ClientDataSet& dataset) {
    (void)field;  // the caller has ordered the dataset by this field
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int position = dataset.RecNo();
    try {
        dataset.FindNearest(lower);
    } catch (const std::exception&) {
        if (position > 0) dataset.SetRecNo(position);
        site::ShowMessage("Valor inválido para pesquisa. Observe o conteúdo do campo a ser pesquisado");
    }
}

void TDM::AplicaAlteracoes(database::DataSet& dataset) {
    auto& clientDataSet = dynamic_cast<database::ClientDataSet&>(dataset);
    if (clientDataSet.ApplyUpdates(-1) > 0) site::ShowMessage(kErroGravacao);
}

void TDM::CDSUsuariosBeforePost2(database::DataSet& dataset) {
    if (dataset.State() != database::DataSetState::Insert) return;
    const std::string login = dataset.FieldByName("LOGIN").AsString();
    Query1.Close();
    Query1.SQL().Clear();
    Query1.SQL().Add("select LOGIN from USUARIOS where EMPRESA=:EMPRESA and SISTEMA=:SISTEMA and LOGIN=:LOGIN");
    Query1.ParamByName("EMPRESA").SetAsInteger(StrToInt(EmpresaDoArquivo()));
    Query1.ParamByName("SISTEMA").SetAsInteger(StrToInt(Sistema()));
    Query1.ParamByName("LOGIN").SetAsString(login);
    Query1.Open();
    const bool taken = !Query1.IsEmpty();
    Query1.Close();
    if (taken) {
        site::ShowMessage("Login já existente, informe outro");
        TUserSession::Current().MensagemPendente = "ERRO GRAVAÇÃO";
        throw database::Abort();
    }
    const std::string initialPassword = site_settings::InitialPassword();
    if (initialPassword.empty()) {
        site::ShowMessage("A senha inicial dos novos usuários não está configurada (SenhaInicialUsuarios).");
        throw database::Abort();
    }
    dataset.FieldByName("CODIGO").SetAsInteger(GeraChave("USUARIOS"));
    dataset.FieldByName("EMPRESA").SetAsInteger(StrToInt(EmpresaDoArquivo()));
    dataset.FieldByName("SISTEMA").SetAsInteger(StrToInt(Sistema()));
    dataset.FieldByName("SENHA").SetAsString(initialPassword);
}

void TDM::CDSGruposBeforePost(database::DataSet& dataset) {
    if (dataset.State() == database::DataSetState::Insert)
        dataset.FieldByName("CODIGO").SetAsInteger(GeraChave("GRUPOS"));
}

void TDM::CDSGrpPermissoesAfterInsert(database::DataSet& dataset) {
    dataset.FieldByName("EMPRESA").SetAsInteger(StrToInt(EmpresaDoArquivo()));
    dataset.FieldByName("SISTEMA").SetAsInteger(StrToInt(Sistema()));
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
        dataset.FieldByName("EMPRESA").SetAsInteger(TUserSession::Current().CodigoUsuario);
        dataset.FieldByName("CODIGO").SetAsInteger(GeraChave("PRODUTOS"));
    } catch (...) {
        // Without its key the new product is no product: the insert fails as a whole.
        SDSProdutos.Cancel();
        throw;
    }
}

std::string TDM::DescricaoStatus(const std::string& status) {
    const std::string value = Trimmed(status);
    if (value.empty() || value == "C") return "Cadastrado";
    if (value == "Q") return "Questionário Respondido";
    if (value == "1") return "Declarado conforme  - Fase I";
    return {};
}

void TDM::ProdutosCalcFields(database::DataSet& dataset) {
    dataset.FieldByName("DESC_STATUS").SetAsString(DescricaoStatus(dataset.FieldByName("STATUS").AsString()));
}

void TDM::SDSListaEmpProdutosBeforeDelete(database::DataSet& dataset) {
    // The product by its own key, whatever query a page gave SDSProdutos last.
    AbreProduto(static_cast<std::int32_t>(dataset.FieldByName("CODIGO").AsInteger()));
    // A product someone else deleted already just leaves the list.
    if (SDSProdutos.IsEmpty()) return;
    SDSProdutos.Delete();
    // Refused by the database (rule 1 told the user): the row stays in the list, as the product does.
    if (SDSProdutos.ChangeCount() > 0) throw database::Abort();
}
