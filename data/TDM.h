#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/CodeNames.h"
#include "database/ClientDataSet.h"
#include "database/Connection.h"
#include "database/Query.h"
#include "database/StoredProcedure.h"

/// The session's data module: its own database connection, the general
/// query, the datasets of the pages and the rules that write their changes.
/// The rules never move, post or cancel a dataset other than their own: the
/// names they look up come from queries of their own.
class TDM {
public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    database::Connection BD;
    database::Query Query1;
    database::ClientDataSet CDSUsuarios;
    database::ClientDataSet CDSGruposUsu;
    database::ClientDataSet CDSGrupos;
    database::ClientDataSet CDSPermissoes;
    database::ClientDataSet CDSGrpPermissoes;
    database::ClientDataSet SDSEmpresas;
    database::ClientDataSet SDSAuditores;
    database::ClientDataSet SDSConsultores;
    database::ClientDataSet SDSProdutos;
    database::ClientDataSet SDSListaEmpProdutos;
    database::StoredProcedure SDSP_GERACHAVE;
    database::StoredProcedure SDGera_Questionario;

    /// Connection parameters, read from the configuration at every connect.
    /// Refuses to connect again within the request that lost the connection.
    void BDLogin(std::vector<std::string>& params);
    /// A new request of the session: the database may be tried again.
    void RequestStarting() { connectionLost_ = false; }
    /// The session is quiet: its attachment (and the statements prepared on it) goes, unless a unit of
    /// work holds a transaction; the datasets keep their rows and pending changes, and the next access
    /// attaches again.
    void Rest();
    /// Unscrambles the configured database password.
    static std::string DecodificaSenha(const std::string& stored);
    /// The next value of a database generator.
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
    /// SDSProdutos read anew with the one product of that key.
    void AbreProduto(std::int32_t codigo);
    /// The next declaration number: past the highest stored, never handed out twice, also to sessions
    /// that ask at the same moment (the database's counter).
    std::int32_t ProximaDeclaracao();
    /// Moves the dataset to the nearest row of its current order.
    void Pesquisa(const std::string& text, const std::string& field, database::ClientDataSet& dataset);

    // Dataset rules.
    void AplicaAlteracoes(database::DataSet& dataset);
    void CDSUsuariosBeforePost2(database::DataSet& dataset);
    void CDSGruposBeforePost(database::DataSet& dataset);
    void CDSGrpPermissoesAfterInsert(database::DataSet& dataset);
    void CDSGruposUsuCalcFields(database::DataSet& dataset);
    void CDSGrpPermissoesCalcFields(database::DataSet& dataset);
    void SDSProdutosAfterInsert(database::DataSet& dataset);
    void ProdutosCalcFields(database::DataSet& dataset);
    void SDSListaEmpProdutosBeforeDelete(database::DataSet& dataset);

    /// The status text of a product's STATUS.
    static std::string DescricaoStatus(const std::string& status);

private:
    CodeNames nomesGrupos_;
    CodeNames nomesPermissoes_;
    bool connectionLost_ = false;
};
