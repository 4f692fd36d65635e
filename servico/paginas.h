#pragma once
// The service's few browser pages share one small look. Every value put into a page goes
// through escaparHtml first; `conteudo` here is already safe HTML.
#include <QString>

namespace servico::paginas {

QString pagina(const QString& titulo, const QString& conteudo);
// A page with a title and one paragraph of plain text.
QString aviso(const QString& titulo, const QString& texto);

} // namespace servico::paginas
