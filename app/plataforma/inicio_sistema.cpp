/*
 * Registers a command to run at sign-in and tells whether the registered one is still current.
 * configurar must come first, since comando() is built from the stored program and arguments; on
 * Windows that string is the registered value, elsewhere it becomes the Exec line of a desktop
 * entry. consultar rebuilds the expected text and compares it whole with what is stored, so
 * writing and checking share one source. System failures surface as ErroInicio.
 */
#include "plataforma/inicio_sistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <system_error>

#include "plataforma/windows/inicio_windows.h"
#endif

namespace plataforma {

namespace {

#ifndef Q_OS_WIN
// One argument of a desktop entry's Exec key: quoted when it holds a reserved character, with
// the characters that stay special inside quotes escaped.
QString citarExec(const QString& arg) {
  // Quoting comes first and escaparValor later runs over the whole command line, so a backslash
  // added here is doubled there. The argument a $b becomes "a \$b" here and "a \\$b" in the file.
  static const QString reservados = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument must be quoted, or it would vanish when the parts are joined with spaces.
  bool citar = arg.isEmpty();
  for (QChar c : arg)
    if (reservados.contains(c)) citar = true;
  if (!citar) return arg;
  QString r = QStringLiteral("\"");
  for (QChar c : arg) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') r += u'\\';
    r += c;
  }
  return r + u'"';
}
#endif

// The escapes of a desktop entry's string values, and "%%" for a literal percent in Exec.
QString escaparValor(const QString& s) {
  // Builds a new string one source character at a time, so an inserted backslash is not escaped
  // again.
  QString r;
  for (QChar c : s) {
    if (c == u'\\')
      r += QStringLiteral("\\\\");
    else if (c == u'\n')
      r += QStringLiteral("\\n");
    else if (c == u'\t')
      r += QStringLiteral("\\t");
    else if (c == u'\r')
      r += QStringLiteral("\\r");
    else if (c == u'%')
      r += QStringLiteral("%%");
    else
      r += c;
  }
  return r;
}

QString nomeDeArquivo(QString nome) {
  nome = nome.toLower();
  // Path separators become dashes too, so the result stays a single file name: "My App 2" gives
  // "my-app-2".
  for (QChar& c : nome)
    if (!c.isLetterOrNumber()) c = u'-';
  return nome;
}

} // namespace

InicioSistemaPadrao::InicioSistemaPadrao(QString nome) : nome_(std::move(nome)) {}

void InicioSistemaPadrao::configurar(QString programa, QStringList argumentos) {
  programa_ = std::move(programa);
  argumentos_ = std::move(argumentos);
}

QString InicioSistemaPadrao::comando() const {
  QStringList partes;
#ifdef Q_OS_WIN
  // Only the program gets native separators; arguments pass as given, since a slash in them need
  // not belong to a path.
  partes << QString::fromStdWString(
      windows::citarArgumento(QDir::toNativeSeparators(programa_).toStdWString()));
  for (const QString& a : argumentos_)
    partes << QString::fromStdWString(windows::citarArgumento(a.toStdWString()));
#else
  partes << citarExec(programa_);
  for (const QString& a : argumentos_) partes << citarExec(a);
#endif
  return partes.join(u' ');
}

QString InicioSistemaPadrao::arquivoAutostart() const {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // Relative or empty values are to be ignored.
  if (base.isEmpty() || QDir::isRelativePath(base))
    base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/autostart/") + nomeDeArquivo(nome_) + QStringLiteral(".desktop");
}

QString InicioSistemaPadrao::arquivoIcone() const {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/share");
  return base + QStringLiteral("/icons/hicolor/256x256/apps/") + nomeDeArquivo(nome_) +
         QStringLiteral(".png");
}

QString InicioSistemaPadrao::entradaAutostart() const {
  QString icone;
  // The Icon line depends on whether a picture was set, not on whether its file exists.
  // definirIcone has to be called before consultar as well as before ativar, or an unchanged entry
  // compares as outro.
  if (icone_) icone = QStringLiteral("Icon=") + escaparValor(arquivoIcone()) + u'\n';
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=") +
         escaparValor(nome_) + QStringLiteral("\nExec=") + escaparValor(comando()) +
         QStringLiteral("\n") + icone +
         QStringLiteral(
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n");
}

#ifdef Q_OS_WIN

InicioSistema::Estado InicioSistemaPadrao::consultar() const {
  try {
    const std::wstring atual = windows::lerRegistroDeInicio(nome_.toStdWString());
    if (atual.empty()) return Estado::ausente;
    // An exact comparison: a moved program, a changed argument or different quoting gives outro.
    return atual == comando().toStdWString() ? Estado::atual : Estado::outro;
  } catch (const std::system_error& e) {
    throw ErroInicio(e.what());
  }
}

void InicioSistemaPadrao::ativar() {
  try {
    windows::gravarRegistroDeInicio(nome_.toStdWString(), comando().toStdWString());
  } catch (const std::system_error& e) {
    throw ErroInicio(e.what());
  }
}

void InicioSistemaPadrao::desativar() {
  try {
    windows::apagarRegistroDeInicio(nome_.toStdWString());
  } catch (const std::system_error& e) {
    throw ErroInicio(e.what());
  }
}

#else

InicioSistema::Estado InicioSistemaPadrao::consultar() const {
  QFile arquivo(arquivoAutostart());
  if (!arquivo.exists()) return Estado::ausente;
  if (!arquivo.open(QIODevice::ReadOnly))
    throw ErroInicio("não foi possível ler " + arquivo.fileName().toStdString());
  // The whole file is compared, so an edit by the user or the desktop, such as a disabling key,
  // also gives outro.
  return QString::fromUtf8(arquivo.readAll()) == entradaAutostart() ? Estado::atual : Estado::outro;
}

void InicioSistemaPadrao::ativar() {
  if (icone_) {
    // Cosmetic: without the picture the desktop shows its generic one.
    const QString png = arquivoIcone();
    const QImage imagem = icone_();
    if (!imagem.isNull() && QDir().mkpath(QFileInfo(png).absolutePath())) {
      QSaveFile arquivo(png);
      // Without commit() QSaveFile discards its temporary file, so a failed save leaves an earlier
      // picture in place.
      if (arquivo.open(QIODevice::WriteOnly) && imagem.save(&arquivo, "PNG")) arquivo.commit();
    }
  }
  const QString caminho = arquivoAutostart();
  if (!QDir().mkpath(QFileInfo(caminho).absolutePath()))
    throw ErroInicio("não foi possível criar a pasta de " + caminho.toStdString());
  QSaveFile arquivo(caminho);
  // The old entry is replaced only by commit(), so a failure in any of these steps leaves it
  // whole.
  if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(entradaAutostart().toUtf8()) < 0 ||
      !arquivo.commit())
    throw ErroInicio("não foi possível gravar " + caminho.toStdString());
}

void InicioSistemaPadrao::desativar() {
  // The result is ignored, as a leftover picture starts nothing. A missing entry counts as success
  // below, so a second call does no harm.
  if (icone_) QFile::remove(arquivoIcone());
  QFile arquivo(arquivoAutostart());
  if (arquivo.exists() && !arquivo.remove())
    throw ErroInicio("não foi possível apagar " + arquivo.fileName().toStdString());
}

#endif

void InicioSistemaMemoria::configurar(QString p, QStringList a) {
  programa = std::move(p);
  argumentos = std::move(a);
}

InicioSistema::Estado InicioSistemaMemoria::consultar() const {
  if (falhar) throw ErroInicio("falha simulada");
  return estado;
}

void InicioSistemaMemoria::ativar() {
  if (falhar) throw ErroInicio("falha simulada");
  // Counted after the failure check, so ativacoes holds successful calls only.
  ++ativacoes;
  estado = Estado::atual;
}

void InicioSistemaMemoria::desativar() {
  if (falhar) throw ErroInicio("falha simulada");
  ++desativacoes;
  estado = Estado::ausente;
}

} // namespace plataforma
