#pragma once

#include <string>
#include <vector>

#include "pages/entry/FramedPage.h"
#include "webform/controls/Label.h"
#include "webform/controls/TextLines.h"

/// The main menu: first page after login or registration, with the welcome
/// text of the participant's kind.
class TFmMenu : public FramedPage {
  public:
    static const webform::PageClass& Class();

    TFmMenu();

    /// The page's title as its first-level heading for readers: the frame's title bar, which is that
    /// heading on other pages, is hidden here.
    webform::Label* Titulo;
    webform::TextLines* Mensagem;
    webform::TextLines* MensagemEmpresas;
    webform::TextLines* MensagemAuditores;
    webform::TextLines* MensagemConsultores;

    void IWAppFormCreate();
    /// The frame's preparation, then a lower frame without its title bar.
    void IWAppFormRender() override;

    /// The welcome texts, line by line.
    static const std::vector<std::string>& CompanyText();
    static const std::vector<std::string>& AuditorText();
    static const std::vector<std::string>& ConsultantText();
};
