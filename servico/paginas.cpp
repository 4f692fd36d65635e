/*
 * Builds complete HTML pages as strings, with the style sheet inline so that a page needs no
 * further request to be displayed. aviso wraps plain text in a paragraph and hands it to pagina,
 * which supplies the document around it.
 */
#include "paginas.h"

#include "http/http.h"

namespace servico::paginas {

// The title is escaped here for both the tab and the heading, so callers pass it as plain text;
// passing it already escaped would show the entities. `conteudo` goes in unchanged. The classes
// "botao", "principal" and "sair" are styled for markup that callers supply there.
QString pagina(const QString& titulo, const QString& conteudo) {
  return QStringLiteral(
             "<!doctype html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
             "<title>") +
         escaparHtml(titulo) +
         QStringLiteral(
             " · Corvale Enterprise</title><style>"
             "body{margin:0;font-family:Inter,system-ui,sans-serif;background:#17151f;color:#"
             "ecebf3}"
             "main{max-width:420px;margin:8vh auto;padding:32px;background:#221f2e;"
             "border-radius:16px;border:1px solid #35314a}"
             "h1{font-size:24px;margin:0 0 8px;letter-spacing:-.5px}"
             "p{color:#b9b6c8;line-height:1.5}"
             ".selo{display:inline-block;font-size:12px;color:#191431;background:#bcb4ff;"
             "border-radius:6px;padding:2px 8px;margin-bottom:16px}"
             "form{margin:0}button,.botao{display:block;width:100%;box-sizing:border-box;"
             "margin:10px 0 0;padding:12px 14px;border-radius:10px;border:1px solid #4a4563;"
             "background:#2b2740;color:#ecebf3;font:inherit;text-align:left;cursor:pointer}"
             "button:hover{border-color:#bcb4ff}button small{display:block;color:#9a96ad}"
             "button.principal{background:#bcb4ff;color:#191431;border:0;text-align:center;"
             "font-weight:700}"
             "button.sair{text-align:center;background:transparent}"
             "input{display:block;width:100%;box-sizing:border-box;margin:6px 0 0;padding:10px;"
             "border-radius:8px;border:1px solid #4a4563;background:#17151f;color:#ecebf3;"
             "font:inherit}label{display:block;margin-top:12px;font-size:14px}"
             "hr{border:0;border-top:1px solid #35314a;margin:20px 0}"
             "</style></head><body><main>"
             "<span class=\"selo\">Serviço de desenvolvimento</span>") +
         QStringLiteral("<h1>") + escaparHtml(titulo) + QStringLiteral("</h1>") + conteudo +
         QStringLiteral("</main></body></html>\n");
}

QString aviso(const QString& titulo, const QString& texto) {
  // The text is escaped here because pagina inserts its second argument as it is. Markup in
  // `texto` therefore appears as literal characters.
  return pagina(titulo, QStringLiteral("<p>") + escaparHtml(texto) + QStringLiteral("</p>"));
}

} // namespace servico::paginas
