#pragma once

#include "webform/Page.h"
#include "webform/controls/Label.h"

/// The login page: first page of every session.
class TFmPrincipal : public webform::Page {
public:
    static constexpr const char* kClassName = "TFmPrincipal";

    TFmPrincipal();

    webform::Label* Mensagem;
    webform::Label* IWLabel3;

    void IWAppFormCreate();
    void IWAppFormRender();
};
