#pragma once

#include <string>
#include <vector>

#include "pages/entry/TFramMenu.h"
#include "webform/Page.h"
#include "webform/controls/TextLines.h"

/// The main menu: first page after login or registration, with the welcome
/// text of the participant's kind.
class TFmMenu : public webform::Page {
  public:
    static constexpr const char* kClassName = "TFmMenu";

    TFmMenu();

    TFramMenu* FramMenu1;
    webform::TextLines* Mensagem;
    webform::TextLines* MensagemEmpresas;
    webform::TextLines* MensagemAuditores;
    webform::TextLines* MensagemConsultores;

    void IWAppFormCreate();
    void IWAppFormRender();

    /// The welcome texts, line by line.
    static const std::vector<std::string>& CompanyText();
    static const std::vector<std::string>& AuditorText();
    static const std::vector<std::string>& ConsultantText();
};
