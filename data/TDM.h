#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/Audit.h"
#include "data/CodeNames.h"
#include "data/RightsRules.h"
#include "database/ClientDataSet.h"
#include "database/Connection.h"
#include "database/Executor.h"
#include "database/PagedDataSet.h"
#include "database/Query.h"
#include "database/StoredProcedure.h"

class UnitOfWork;

/// The session's data module: its own database connection, the datasets of the pages and the rules that
/// write their changes. The rules never move, post or cancel a dataset other than their own: the names
/// they look up come from queries of their own. It shows nothing and never reaches the session that owns
/// it: what the rules need from the session, and what they tell it, go through its Owner.
class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    database::Connection BD;
    database::ClientDataSet CDSUsuarios;
    database::ClientDataSet CDSGruposUsu;
    database::ClientDataSet CDSGrupos;
    database::ClientDataSet CDSPermissoes;
    database::ClientDataSet CDSGrpPermissoes;
    database::ClientDataSet SDSEmpresas;
    database::ClientDataSet SDSAuditores;
    database::ClientDataSet SDSConsultores;
    database::ClientDataSet SDSProdutos;
    /// The staff's list of every product, a page at a time (data/ProductList.h).
    database::PagedDataSet SDSListaEmpProdutos;
    /// The audit trail as the staff page lists it (AbreAuditoria); read only.
    database::Query SDSAuditoria;
    database::StoredProcedure SDSP_GERACHAVE;

    /// What the rules need from the session that owns the data module, and what they tell it. Unset parts:
    /// no user (code 0), nobody told.
    struct Owner {
        /// The session's user: the owner of a new product (rule 7).
        std::function<std::int32_t()> codigoUsuario;
        /// A rule refused something without stopping the page: writes the database refused
        /// (site::WriteRefused), a search that cannot be made (site::InvalidSearch), a new account's login
        /// another account holds (site::LoginTaken; the post is refused too). Typed; shown by whoever is
        /// told.
        std::function<void(const std::exception& refusal)> refused;
        /// Who makes the changes the rules record in the audit trail: the session's account and address.
        std::function<AuditActor()> actor;
    };
    void SetOwner(Owner owner) { owner_ = std::move(owner); }

    /// Connection parameters, read from the configuration at every connect (each borrow of an attachment
    /// from the site's pool). Refuses to connect again within the request that lost the connection.
    void BDLogin(std::vector<std::string>& params);
    /// A new request of the session: the database may be tried again. The request borrows an attachment
    /// at its first database access.
    void RequestStarting() { connectionLost_ = false; }
    /// The request is over: its attachment goes back to the pool, so a session holds none between
    /// requests; the datasets keep their rows and pending changes. A unit of work still open is rolled back
    /// (what the datasets applied in it is pending again) and logged: no transaction spans requests.
    void RequestEnded();
    /// The session is quiet: the names kept for the grids (groups, permissions, withdrawn publications) go,
    /// and are read anew at their next use.
    void Rest();
    /// Unscrambles the configured database password.
    static std::string DecodificaSenha(const std::string& stored);
    /// The next value of a database generator, drawn alone (committed at once).
    std::int32_t GeraID(const std::string& generator);
    /// A new key from the database's key procedure, committed in a transaction
    /// of its own: a unit of work the page holds stays open, and the key stays
    /// drawn whatever becomes of it. Leaves no transaction of its own open.
    std::int32_t GeraChave(const std::string& counter);
    /// The product pages' queries of SDSProdutos: a company's own products, one product by its key.
    static constexpr const char* kProdutosDaEmpresa = "Select * from CERT_PRODUTOS where Empresa=:empresa";
    static constexpr const char* kProdutoPorCodigo = "Select * from CERT_PRODUTOS where Codigo=:ID";
    /// SDSProdutos read anew with the company's own products (the query put back if a page changed it).
    void AbreProdutosDaEmpresa(std::int32_t empresa);
    /// SDSProdutos given the query of one product by its key (not opened).
    void UsaProdutoPorCodigo();
    /// SDSProdutos read anew with the one product of that key.
    void AbreProduto(std::int32_t codigo);
    /// Gives the dataset's SISTEMA and EMPRESA parameters (those its query has) the system number and the
    /// configured company. Throws site::InvalidSetting when the company is no number.
    void BindSiteNumbers(database::ClientDataSet& dataset);
    /// SDSAuditoria read anew: `count` entries the filter lets through after skipping `skipped`, newest first.
    void AbreAuditoria(const AuditFilter& filter, int skipped, int count);
    /// The group whose deletion through CDSGrupos was last committed, with how many accounts were in it
    /// (its grants and memberships went with it); once, then nothing until the next.
    std::optional<RightsRules::GroupDeletion> TakeGroupDeletion() { return rights_.TakeGroupDeletion(); }

    /// Moves the dataset to the nearest row of its current order; a search that cannot be made leaves it
    /// where it was and is told to the owner. Never throws.
    void Pesquisa(const std::string& text, const std::string& field, database::ClientDataSet& dataset);

    // Dataset rules. The datasets of accounts, memberships, groups and grants write through RightsRules.
    void AplicaAlteracoes(database::DataSet& dataset);
    void CDSUsuariosBeforePost2(database::DataSet& dataset);
    void CDSGruposBeforePost(database::DataSet& dataset);
    void CDSGrpPermissoesAfterInsert(database::DataSet& dataset);
    void CDSGruposUsuCalcFields(database::DataSet& dataset);
    void CDSGrpPermissoesCalcFields(database::DataSet& dataset);
    void SDSProdutosAfterInsert(database::DataSet& dataset);
    void ProdutosCalcFields(database::DataSet& dataset);
    void SDSListaEmpProdutosBeforeDelete(database::DataSet& dataset);

    /// The status text of a product's STATUS; a declared one says whether its publication is authorised,
    /// withdrawn or awaits the secretariat's review.
    static std::string DescricaoStatus(const std::string& status, bool autorizado = false,
                                       bool retirada = false);

  private:
    friend class UnitOfWork;
    friend class RightsRules;

    /// Where the rules' statements and the datasets' writes run: in the unit of work the page holds, or
    /// alone, each committed at once.
    database::Executor RuleExecutor();
    void Tell(const std::exception& refusal) const;

    Owner owner_;
    UnitOfWork* work_ = nullptr;
    CodeNames nomesGrupos_;
    CodeNames nomesPermissoes_;
    /// The declared products whose publication the secretariat withdrew (their names: any text).
    CodeNames publicacoesRetiradas_;
    RightsRules rights_;
    bool connectionLost_ = false;
};
