#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pages/entry/FramedPage.h"
#include "services/DeclarationCheck.h"
#include "webform/controls/Button.h"
#include "webform/controls/ComboBox.h"
#include "webform/controls/Edit.h"
#include "webform/controls/Rectangle.h"
#include "webform/controls/Region.h"
#include "webform/controls/TextLines.h"

/// Declaration of conformity ("Declaração de Conformidade"): a company
/// chooses a product and the security level, answers the questionnaire in
/// the questionnaire service, concludes the declaration and issues it.
class TfmDeclaracao : public FramedPage {
  public:
    static const webform::PageClass& Class();
    /// The 23 lines of the steps text.
    static const std::vector<std::string>& Passos();
    /// A new authentication code: a random identifier, upper case, in braces.
    static std::string NovaAutenticacao();
    /// The line of a requirement that pends, as the message window shows it (HTML, the requirement's
    /// text escaped).
    static std::string LinhaPendente(const declaration_check::Pendencia& pendencia);
    /// The message window's text: its header, then one line per requirement that pends.
    static std::string TextoDasPendencias(const std::vector<declaration_check::Pendencia>& pendencias);

    TfmDeclaracao();

    webform::Region* IWRegion1;
    webform::TextLines* IWText1;
    webform::Rectangle* IWRectangle1;
    webform::Edit* NomeEmpresa;
    webform::ComboBox* ListaProdutos;
    webform::ComboBox* NGS;
    webform::Button* IWButton1;
    webform::Button* IWButton3;
    webform::Button* IWButton4;

    void IWAppFormCreate();
    /// "Questionário".
    void IWButton1Click();
    /// "Concluir a Declaração".
    void IWButton3Click();
    /// "Emitir Declaração".
    void IWButton4Click();

  private:
    /// Reopens the company's products and makes the chosen one current; sets ProdutoAtual. Throws when
    /// none is chosen or it no longer exists (the list is filled again then).
    void EscolheProduto();
    void PreencheLista();
    /// "1" for "NGS 1", "2" for "NGS 2", "0" for no choice.
    std::string NivelEscolhido() const;
    void Declara(const std::vector<declaration_check::Resposta>& respostas, const std::string& nivel);
};
