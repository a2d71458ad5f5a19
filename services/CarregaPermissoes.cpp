#include <string>
#include <vector>

#include "core/SiteConfiguration.h"
#include "core/StrToInt.h"
#include "data/TDM.h"
#include "data/TUserSession.h"
#include "services/Permissoes.h"

void CarregaPermissoes(std::int32_t usuario) {
    database::Query& query = CurrentDM().Query1;
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(
        "select grupos_permissao.permissao as permissao from grupos_permissao, usuarios_grupo, versao_permissao");
    query.SQL().Add("where versao_permissao.versao=:versao");
    query.SQL().Add("and versao_permissao.sistema=:sistema");
    query.SQL().Add("and usuarios_grupo.usuario=:usuario");
    query.SQL().Add("and usuarios_grupo.empresa=:empresa");
    query.SQL().Add("and grupos_permissao.grupo=usuarios_grupo.grupo");
    query.SQL().Add("and grupos_permissao.permissao=versao_permissao.permissao");
    query.SQL().Add("and grupos_permissao.sistema=versao_permissao.sistema");
    const auto values = SiteConfiguration::Values();
    query.ParamByName("versao").SetAsInteger(StrToInt(SiteConfiguration::Read("TipoVersao", "1")));
    query.ParamByName("sistema").SetAsInteger(StrToInt(values->Sistema));
    query.ParamByName("empresa").SetAsInteger(StrToInt(values->Empresa));
    query.ParamByName("usuario").SetAsInteger(usuario);
    query.Open();

    // The list changes only once the query has opened.
    std::vector<std::string>& permissoes = TUserSession::Current().Permissoes;
    permissoes.clear();
    for (; !query.Eof(); query.Next()) permissoes.push_back(std::to_string(query.FieldByName("permissao").AsInteger()));
    query.Close();
}
