/*
 * Builds a page as an element tree that callers fill through Main(), then writes it behind a
 * hand-written head as one response.
 */
#include "questionnaire/ServicePage.h"

#include "webform/Application.h"
#include "webform/Html.h"

ServicePage::ServicePage(std::string title, const std::string& urlBase)
    : title_(std::move(title)), styleSheet_(urlBase + "/estilo.css") {
    body_.Add("header").Class("topo").Text("Certificação TAVO-KEM");
    // Points into body_, so what callers add through Main() is rendered with it.
    main_ = &body_.Add("main");
    main_->Add("h1").Text(title_);
}

webform::Response ServicePage::ToResponse(int status) const {
    webform::Response response;
    response.status = status;
    response.body = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
                    webform::EscapeHtml(title_) + " - Certificação TAVO-KEM</title><link rel=\"stylesheet\" href=\"" +
                    webform::EscapeHtml(styleSheet_) + "\"></head>";
    // Appends to the string, so the head must already be there and the closing tag must follow.
    body_.RenderTo(response.body);
    response.body += "</html>\n";
    webform::AddStandardHeaders(response);
    return response;
}
