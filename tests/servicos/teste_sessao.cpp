/*
 * Drives a Sessao through start-up, loading, sign-in, profile and company changes and sign-out,
 * using in-memory stores, a clock moved by hand and a local test server. A typical case scripts
 * the server's answers, builds a Banco that opens the session over given stored values, and waits
 * on the returned task with teste::aguardar. It then checks that the session's getters, the plain
 * store, the credential store and the requests the server saw agree. Time limits inside the
 * session run on the manual clock, while the server's delays pass in real time, so the order of
 * waiting for a request and advancing the clock matters.
 */
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "apoio/aguardar.h"
#include "apoio/dados.h"
#include "apoio/servidor_teste.h"
#include "plataforma/armazem.h"
#include "plataforma/cofre.h"
#include "sessao.h"

using namespace std::chrono_literals;
using apoio::empresa;
using apoio::me;
using apoio::portaFechada;
using apoio::Resposta;
using apoio::ServidorTeste;
using apoio::usuario;
using plataforma::ArmazemMemoria;
using plataforma::CofreMemoria;

namespace {

using Valores = QHash<QString, QVariant>;
using Segredos = QHash<QString, QString>;
using Empresas = QList<QJsonObject>;

// The session under test with its stores.
struct Banco {
  ArmazemMemoria armazem;
  CofreMemoria cofre;
  nucleo::RelogioManual relogio;
  // Declared last so that it is destroyed first: the session was given raw pointers to the stores
  // and the clock above it.
  std::unique_ptr<Sessao> sessao;

  // Builds an opened session in one step. The server tests pass their own address as base;
  // persistente goes to the credential store and says whether its entries outlive the process.
  explicit Banco(const QString& base, const Valores& valores = {}, const Segredos& segredos = {},
                 bool persistente = true)
      : cofre(persistente) {
    // The stores are filled before the session opens, because abrir() takes the token and the
    // company from them.
    armazem.valores = valores;
    cofre.segredos = segredos;
    sessao = std::make_unique<Sessao>(&armazem, &cofre, base, &relogio, nullptr);
    // Waits here until the session is open, with the clock standing still. A test that slows the
    // credential store must therefore do it after building a Banco, or build the parts by hand as
    // cofreQueNaoRespondeContaComoSaida does.
    teste::aguardar(sessao->abrir());
  }
};

} // namespace

// Lets the QTest columns carry these types. The macro must stand at global scope and takes one
// argument, so a type with a comma in it, such as QHash<QString, QVariant>, has to go through its
// alias.
Q_DECLARE_METATYPE(Valores)
Q_DECLARE_METATYPE(Segredos)
Q_DECLARE_METATYPE(Empresas)

class TesteSessao : public QObject {
  Q_OBJECT
private Q_SLOTS:
  // The rows pin down when a stored token may be used: the base saved beside it must equal the one
  // the session runs with, or be absent. An expected token of QString() means the session starts
  // signed out.
  void abrir_data() {
    QTest::addColumn<Valores>("guardado");
    QTest::addColumn<Segredos>("cofre");
    QTest::addColumn<bool>("persistente");
    QTest::addColumn<QString>("token");
    QTest::addColumn<Segredos>("cofreDepois");

    const QString b = "http://127.0.0.1:1"; // the base the tests run with
    QTest::newRow("nada guardado") << Valores{} << Segredos{} << true << QString() << Segredos{};
    QTest::newRow("base igual") << Valores{{"base", b}, {"org", "o1"}} << Segredos{{"token", "abc"}}
                                << true << "abc" << Segredos{{"token", "abc"}};
    // A missing base counts as a match, so "abc" is used.
    QTest::newRow("sem base") << Valores{} << Segredos{{"token", "abc"}} << true << "abc"
                              << Segredos{{"token", "abc"}};
    // The token belongs to another service address: it is not used here, yet stays stored for a
    // later start with that address.
    QTest::newRow("base diferente nao usa nem apaga")
        << Valores{{"base", "https://outro.com.br"}} << Segredos{{"token", "abc"}} << true
        << QString() << Segredos{{"token", "abc"}};
    // A token found in the plain store is used and moved: "velho" ends up in the credential store,
    // and abrir() checks that the plain entry is gone.
    QTest::newRow("token antigo em claro vai para o cofre")
        << Valores{{"base", b}, {"token", "velho"}} << Segredos{} << true << "velho"
        << Segredos{{"token", "velho"}};
    // The move does not depend on the base: "velho" still leaves the plain store, although this
    // session may not use it.
    QTest::newRow("token antigo em claro, base diferente")
        << Valores{{"base", "https://outro.com.br"}, {"token", "velho"}} << Segredos{} << true
        << QString() << Segredos{{"token", "velho"}};
    // Even a credential store that lasts only for this process takes the token over, so the
    // clear-text copy goes in this case too.
    QTest::newRow("token antigo sem cofre do sistema")
        << Valores{{"token", "velho"}} << Segredos{} << false << "velho"
        << Segredos{{"token", "velho"}};
  }
  // Opens a session over one row's stores and checks that token(), entrou(), the API client and
  // the event stream tell the same story: with a token all four are set, without one none is.
  void abrir() {
    QFETCH(Valores, guardado);
    QFETCH(Segredos, cofre);
    QFETCH(bool, persistente);
    QFETCH(QString, token);
    QFETCH(Segredos, cofreDepois);
    Banco b("http://127.0.0.1:1", guardado, cofre, persistente);
    QCOMPARE(b.sessao->token(), token);
    QCOMPARE(b.sessao->entrou(), !token.isEmpty());
    QCOMPARE(b.sessao->api().token(), token);
    // The event stream object exists just while somebody is signed in, so a null pointer here is
    // the normal signed-out state.
    QCOMPARE(b.sessao->eventos() != nullptr, !token.isEmpty());
    QCOMPARE(b.cofre.segredos, cofreDepois);
    QVERIFY(!b.armazem.contem("token")); // never a secret in the plain store
    // The company is restored from the plain store. Where the row has none, value() gives an
    // invalid QVariant, whose text is empty, and org() must be empty as well.
    QCOMPARE(b.sessao->org(), guardado.value("org").toString());
  }

  // A credential store that does not answer (a locked keyring asking for its password) holds
  // start-up for 3 s at most; then the person starts signed out and nothing is deleted.
  void cofreQueNaoRespondeContaComoSaida_data() {
    // The three rows differ in what the plain store can offer while the credential store is
    // silent: nothing, an old clear-text token, or the mark of an earlier sign-out.
    QTest::addColumn<Valores>("guardado");
    QTest::newRow("token no cofre") << Valores{{"org", "o1"}};
    QTest::newRow("token antigo em claro") << Valores{{"org", "o1"}, {"token", "velho"}};
    QTest::newRow("saida marcada") << Valores{{"org", "o1"}, {"sessao_encerrada", true}};
  }
  // Puts the parts together by hand, since Banco's constructor would wait for the opening while
  // nobody moves the clock.
  void cofreQueNaoRespondeContaComoSaida() {
    QFETCH(Valores, guardado);
    ArmazemMemoria armazem;
    armazem.valores = guardado;
    CofreMemoria cofre;
    cofre.segredos = {{"token", "abc"}};
    nucleo::RelogioManual relogio;
    // One hour is far beyond the 3 s limit, so the store's answer cannot arrive before the session
    // gives up on it.
    cofre.demorar(&relogio, 1h);
    Sessao sessao(&armazem, &cofre, "http://127.0.0.1:1", &relogio, nullptr);
    // The task is kept instead of awaited, so the test can move time while the opening is still
    // running.
    auto abertura = sessao.abrir();
    // Tests the limit from both sides: at 2999 ms the opening is still pending, and one more
    // millisecond, 3000 ms in all, lets it finish.
    relogio.avancar(2999ms);
    QVERIFY(!abertura.isReady());
    relogio.avancar(1ms);
    teste::aguardar(std::move(abertura));
    const bool emClaro = guardado.contains("token") && !guardado.contains("sessao_encerrada");
    // An old clear-text token is still used: it is at hand, only its move to the store waits.
    QCOMPARE(sessao.entrou(), emClaro);
    // Giving up must not touch either store: the credential store keeps "abc", and a clear-text
    // token stays where it was because its move did not happen.
    QCOMPARE(cofre.segredos.value("token"), QStringLiteral("abc"));
    QCOMPARE(armazem.valores.value("token"), guardado.value("token"));
    // The late answer changes nothing.
    relogio.avancar(1h);
    // The clock now stands at 1 h and 3 s, past the store's delay, so its answer has come; it must
    // not sign anybody in after the fact.
    QCOMPARE(sessao.entrou(), emClaro);
  }

  // The rows spell out how a company is chosen for a person named Ana. Shared companies outrank
  // the rest, her personal one (she owns it and it bears her name) is a last resort, and the
  // stored id holds only if it is among the candidates left.
  void empresaAtiva_data() {
    QTest::addColumn<Empresas>("empresas");
    QTest::addColumn<QString>("atual");
    QTest::addColumn<QString>("escolhida");
    const auto pessoal = empresa("p", "Ana", "owner");
    const auto compartilhada = empresa("c", "Firma", "member", true);
    const auto outra = empresa("o", "Outra", "admin");
    QTest::newRow("nenhuma") << Empresas{} << "x" << QString();
    // Only "c" is shared, so it is the single candidate and the stored "p" loses.
    QTest::newRow("pessoal e compartilhada: compartilhada mesmo com a pessoal guardada")
        << Empresas{pessoal, compartilhada} << "p"
        << "c";
    QTest::newRow("so a pessoal") << Empresas{pessoal} << ""
                                  << "p";
    // Nothing is shared, but a company other than the personal one exists, so "p" drops out and
    // "o" is chosen.
    QTest::newRow("pessoal e outra sem compartilhar") << Empresas{pessoal, outra} << "p"
                                                      << "o";
    // Being the owner is not enough: "Loja" is not the person's name, so "d" is an ordinary
    // candidate and the stored choice stands.
    QTest::newRow("dono com outro nome nao e pessoal")
        << Empresas{empresa("d", "Loja", "owner"), outra} << "d"
        << "d";
    // Both are shared, so both are candidates; the stored "c2" wins although "c" comes first in
    // the list.
    QTest::newRow("atual entre as candidatas")
        << Empresas{compartilhada, empresa("c2", "B", "member", true)} << "c2"
        << "c2";
    // The stored id "sumiu" matches no company, so the first candidate, "o", is taken.
    QTest::newRow("guardada fora da lista") << Empresas{outra, empresa("o2", "B")} << "sumiu"
                                            << "o";
    // An id that arrives as the JSON number 12 must come out as the text "12", as ids are compared
    // and stored as text.
    QTest::newRow("id numerico") << Empresas{QJsonObject{{"id", 12}, {"name", "X"}}} << ""
                                 << "12";
  }
  void empresaAtiva() {
    QFETCH(Empresas, empresas);
    QFETCH(QString, atual);
    QFETCH(QString, escolhida);
    QList<Empresa> lidas;
    // The result of Empresa::de is dereferenced directly, so a row may hold only objects it can
    // read.
    for (const auto& e : empresas) lidas.append(*Empresa::de(e));
    // The leading :: is needed: inside this class the plain name means the test slot, which hides
    // the free function being tested.
    QCOMPARE(::empresaAtiva(lidas, atual, "Ana"), escolhida);
  }

  // The stored company is the personal one, "p", but /api/me also lists a shared one. Loading must
  // switch to "c" both in memory and in the plain store, or the next start would begin with the
  // wrong company.
  void carregarCorrigeOrgGuardada() {
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u1", "Ana"),
                   {empresa("p", "Ana", "owner"), empresa("c", "Firma", "member", true)}));
    Banco b(s.url().toString(), {{"org", "p"}}, {{"token", "abc"}});
    // The spy is attached after Banco has opened the session, so it counts just the signals of the
    // load.
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    teste::aguardar(b.sessao->carregar());
    QCOMPARE(b.sessao->org(), QStringLiteral("c"));
    QCOMPARE(b.armazem.texto("org"), std::optional<QString>("c"));
    QCOMPARE(b.sessao->orgAtual()->nome, QStringLiteral("Firma"));
    QCOMPARE(b.sessao->nome(), QStringLiteral("Ana"));
    QCOMPARE(b.sessao->presenca(), QStringLiteral("online"));
    QCOMPARE(b.sessao->avatar(), std::nullopt);
    // Person, companies and active company all change, yet listeners are told once, when the whole
    // new state is in place.
    QCOMPARE(mudou.count(), 1);
    QCOMPARE(s.requisicoes().at(0).cabecalho("authorization"), QByteArray("Bearer abc"));
  }

  // Only a 401 says that the token itself is refused. A server error, a dropped connection or an
  // unreadable body says nothing about the token, so the person stays signed in.
  void validar_data() {
    QTest::addColumn<Resposta>("resposta");
    QTest::addColumn<bool>("continua");
    Resposta cai;
    cai.fecharSemResposta = true;
    QTest::newRow("401 sai") << Resposta::json(401, QJsonObject{{"error", "unauthorized"}})
                             << false;
    QTest::newRow("500 ignora") << Resposta::json(500, QJsonObject{}) << true;
    QTest::newRow("conexao caiu ignora") << cai << true;
    QTest::newRow("resposta ilegivel ignora") << Resposta::texto(200, "<html>") << true;
  }
  // Validates a stored token against one answer and checks that either the whole session ends or
  // nothing changes, in the getters, the credential store, the signals and the requests sent.
  void validar() {
    QFETCH(Resposta, resposta);
    QFETCH(bool, continua);
    ServidorTeste s;
    s.responder("GET", "/api/me", resposta);
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Banco b(s.url().toString(), {{"org", "o1"}}, {{"token", "abc"}});
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    teste::aguardar(b.sessao->validar());
    QCOMPARE(b.sessao->entrou(), continua);
    QCOMPARE(b.cofre.segredos.contains("token"), continua);
    QCOMPARE(b.sessao->org(), QStringLiteral("o1")); // sair keeps the company
    // A refused token goes through the same sign-out as a chosen one, so the service still gets
    // one logout request.
    QCOMPARE(s.requisicoes("POST", "/api/auth/logout").size(), continua ? 0 : 1);
    QCOMPARE(mudou.count(), continua ? 0 : 1);
    QCOMPARE(b.sessao->eventos() != nullptr, continua);
  }

  // With no token there is nothing to validate, and so neither a request nor an event stream
  // connection may be made.
  void validarSemTokenNaoPedeNada() {
    ServidorTeste s;
    Banco b(s.url().toString());
    teste::aguardar(b.sessao->validar());
    // Lets 50 ms of real time pass with the event loop running, so that a request sent by mistake
    // would reach the server before the checks.
    QTest::qWait(50);
    QVERIFY(s.requisicoes().isEmpty());
    QVERIFY(s.conexoes().isEmpty());
  }

  // A service that never answers does not hold start-up; a late 401 still signs out.
  void validarComServicoMudo() {
    ServidorTeste s;
    Resposta tarde = Resposta::json(401, QJsonObject{});
    // These 300 ms are real time on the server, while the session's own limit follows the manual
    // clock; the test can thus exceed the limit before the answer comes.
    tarde.atrasoMs = 300;
    s.responder("GET", "/api/me", tarde);
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    auto validacao = b.sessao->validar();
    // The request must have reached the server before the clock moves, otherwise the wait could
    // end with nothing sent and no late 401 to test.
    QVERIFY(s.esperarRequisicoes(1));
    // Advancing 5 s makes validar() stop waiting. It returns with the person still signed in,
    // since silence is no refusal.
    b.relogio.avancar(5s);
    teste::aguardar(std::move(validacao));
    QVERIFY(b.sessao->entrou());
    // Keeps the event loop running until the delayed 401 arrives and ends the session, although
    // validar() has already returned.
    QTRY_VERIFY(!b.sessao->entrou());
  }

  // Signs in over leftovers of another address and checks that the new token replaces the old one
  // everywhere it is kept or sent: the getters, the credential store, the request header and the
  // event stream.
  void entrarGuardaTokenNoCofre() {
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u1", "Bia"), {empresa("e9", "Firma", "member", true)}));
    // The saved base differs from the server's address, so "antigo" is ignored and the session
    // starts signed out.
    Banco b(s.url().toString(), {{"base", "https://antiga"}}, {{"token", "antigo"}});
    QVERIFY(!b.sessao->entrou());
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    teste::aguardar(b.sessao->entrar(Acesso{"novo", "9"}));
    QCOMPARE(b.sessao->token(), QStringLiteral("novo"));
    QCOMPARE(b.cofre.segredos.value("token"), QStringLiteral("novo"));
    QCOMPARE(b.armazem.texto("base"), std::optional<QString>(s.url().toString()));
    QVERIFY(!b.armazem.contem("token"));
    // "9" came with the answer; /api/me then chose among its candidates.
    QCOMPARE(b.sessao->org(), QStringLiteral("e9"));
    // Taking the token and loading /api/me are announced together, so listeners do not see a
    // signed-in session without a person.
    QCOMPARE(mudou.count(), 1);
    QCOMPARE(s.requisicoes("GET", "/api/me").at(0).cabecalho("authorization"),
             QByteArray("Bearer novo"));
    QVERIFY(b.sessao->eventos());
    QVERIFY(s.esperarFrames(1));
    // The first frame on the event stream carries the new token.
    QCOMPARE(s.framesRecebidos().at(0), QStringLiteral(R"({"token":"novo"})"));
  }

  // A sign-in whose /api/me fails is undone whole: nothing of it is kept, stored or announced,
  // and the token it was given is handed back to the service.
  void entrarFalhandoDesfazTudo_data() {
    QTest::addColumn<Resposta>("resposta");
    QTest::addColumn<QString>("mensagem"); // empty: a transport failure
    Resposta cai;
    cai.fecharSemResposta = true;
    QTest::newRow("servico fora do ar")
        << Resposta::json(500, QJsonObject{{"message", "Fora do ar"}}) << "Fora do ar";
    QTest::newRow("conexao caiu") << cai << QString();
    QTest::newRow("resposta ilegivel") << Resposta::texto(200, "<html>") << QString();
    // A 200 with valid JSON is still a failure when it names no user; it surfaces as an ErroApi
    // with a message of its own.
    QTest::newRow("me sem usuario")
        << Resposta::json(200, QJsonObject{{"organizations", QJsonArray{}}})
        << QStringLiteral("Resposta inesperada.");
  }
  // Tries a sign-in whose /api/me answer fails, from a signed-out session that remembers company
  // "o1", and checks that the session ends exactly where it began.
  void entrarFalhandoDesfazTudo() {
    QFETCH(Resposta, resposta);
    QFETCH(QString, mensagem);
    ServidorTeste s;
    s.responder("GET", "/api/me", resposta);
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Banco b(s.url().toString(), {{"org", "o1"}});
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    bool falhou = false;
    // Both exception types count as failure. An ErroApi must carry the row's message, while a
    // FalhaDeComunicacao is accepted only in rows that expect none.
    try {
      teste::aguardar(b.sessao->entrar(Acesso{"t1", "o9"}));
    } catch (const ErroApi& e) {
      falhou = true;
      QCOMPARE(e.message, mensagem);
    } catch (const FalhaDeComunicacao&) {
      falhou = true;
      QVERIFY(mensagem.isEmpty());
    }
    QVERIFY(falhou);
    QVERIFY(!b.sessao->entrou());
    QVERIFY(b.sessao->token().isEmpty());
    QVERIFY(b.sessao->api().token().isEmpty());
    QVERIFY(!b.sessao->user());
    QVERIFY(!b.sessao->eventos());
    QCOMPARE(b.sessao->org(), QStringLiteral("o1"));
    // Compares the whole map and not just "org", so a leftover base, mark or person id would fail
    // the test too.
    QCOMPARE(b.armazem.valores, (Valores{{"org", "o1"}}));
    QVERIFY(b.cofre.segredos.isEmpty());
    QCOMPARE(mudou.count(), 0);
    // The logout may still be on its way when entrar() has already thrown, so this polls instead
    // of checking once.
    QTRY_COMPARE(s.requisicoes("POST", "/api/auth/logout").size(), 1);
    // The logout must carry "t1" although the API client's token is empty by now.
    QCOMPARE(s.requisicoes("POST", "/api/auth/logout").at(0).cabecalho("authorization"),
             QByteArray("Bearer t1"));
    QVERIFY(s.conexoes().isEmpty()); // no event stream was opened for it
  }

  // A store that refuses the new company leaves the loaded state as it was.
  void carregarComArmazemFalhandoNadaMuda() {
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u1", "Ana"), {empresa("c", "Firma", "member", true)}));
    Banco b(s.url().toString(), {{"org", "velha"}}, {{"token", "abc"}});
    // Set after the session has opened, so only the writes of the calls below fail.
    b.armazem.falharGravacoes = true;
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    // The store is written before the state in memory changes. If the order were reversed, the
    // session would show "c" while the next start came back with "velha".
    QVERIFY_THROWS_EXCEPTION(plataforma::ErroArmazem, teste::aguardar(b.sessao->carregar()));
    QCOMPARE(b.sessao->org(), QStringLiteral("velha"));
    QVERIFY(!b.sessao->user());
    QVERIFY(b.sessao->organizations().isEmpty());
    QCOMPARE(mudou.count(), 0);
    // Choosing a company by hand follows the same rule: the store's error reaches the caller, the
    // old company stays and nothing is announced.
    QVERIFY_THROWS_EXCEPTION(plataforma::ErroArmazem,
                             teste::aguardar(b.sessao->escolherOrg("outra")));
    QCOMPARE(b.sessao->org(), QStringLiteral("velha"));
    QCOMPARE(mudou.count(), 0);
  }

  // Signed out is announced at once, not after the credential store has answered.
  void sairAnunciaAntesDoCofre() {
    ServidorTeste s;
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    // Slowed down only after Banco has opened the session, which would otherwise have to wait on
    // this delay.
    b.cofre.demorar(&b.relogio, 10s);
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    // Started but not awaited, because the task cannot finish until the clock has moved past the
    // store's 10 s.
    auto saida = b.sessao->sair();
    // The clock has not moved, so the store cannot have answered: the announcement and the
    // signed-out state are reached without it.
    QTRY_COMPARE(mudou.count(), 1);
    QVERIFY(!b.sessao->entrou());
    b.relogio.avancar(10s);
    teste::aguardar(std::move(saida));
    QVERIFY(!b.cofre.segredos.contains("token"));
    // The end of the deletion is not a second change, so the count stays at one.
    QCOMPARE(mudou.count(), 1);
  }

  // Two sign-outs at once (two requests refused together) end the session once: encerrando
  // comes once, from the event loop rather than inside the caller, while the person and company
  // are still known, and before the state changes.
  void encerrandoUmaVez() {
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u1", "Ana"), {empresa("o1", "Firma", "member", true)}));
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Banco b(s.url().toString(), {{"org", "o1"}}, {{"token", "abc"}});
    teste::aguardar(b.sessao->carregar());
    QStringList visto;
    int mudancas = 0;
    // Connected after carregar(), so the load's own signal is not counted and mudancas starts from
    // zero for the sign-out.
    connect(b.sessao.get(), &Sessao::mudou, this, [&] { ++mudancas; });
    connect(b.sessao.get(), &Sessao::encerrando, this, [&] {
      // Packs what a listener sees at that moment into one text: person, company, changes so far,
      // signed in. "u1/o1/0/1" means u1 in o1, no mudou yet and still signed in.
      visto << (b.sessao->user() ? b.sessao->user()->id : QString()) + "/" + b.sessao->org() + "/" +
                   QString::number(mudancas) + "/" + QString::number(b.sessao->entrou());
    });
    auto primeira = b.sessao->sair();
    auto segunda = b.sessao->sair();
    // Both calls have returned and the signal has not come, which proves it is not emitted inside
    // the caller.
    QCOMPARE(visto, QStringList());
    teste::aguardar(std::move(primeira));
    teste::aguardar(std::move(segunda));
    QCOMPARE(visto, QStringList{"u1/o1/0/1"});
    QVERIFY(!b.sessao->entrou());
    // Nobody signed in: nothing ends.
    teste::aguardar(b.sessao->sair());
    // A sign-out with nobody signed in completes as usual but adds no entry to the list.
    QCOMPARE(visto.size(), 1);
  }

  // Whose session ends is known even when the service refuses the stored token at start-up,
  // before /api/me could say: the id kept from the last session here. It goes with the session.
  void pessoaDeUmaSessaoRecusada() {
    // Works in two runs. The first learns the id "u7" from /api/me and drops it on sign-out; the
    // second starts with that id already stored and a token the service refuses.
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u7", "Ana"), {empresa("o1", "Firma", "member", true)}));
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    {
      // The block ends the first session before the server's answer is changed for the second.
      Banco b(s.url().toString(), {{"org", "o1"}}, {{"token", "abc"}});
      teste::aguardar(b.sessao->carregar());
      QCOMPARE(b.sessao->pessoa(), QString("u7"));
      QCOMPARE(b.armazem.texto("pessoa"), std::optional<QString>("u7"));
      teste::aguardar(b.sessao->sair());
      QCOMPARE(b.sessao->pessoa(), QString());
      QVERIFY(!b.armazem.contem("pessoa"));
    }
    // From here on /api/me refuses, so the second session cannot learn the person from the
    // service.
    s.responder("GET", "/api/me", Resposta::json(401, QJsonObject{{"error", "unauthorized"}}));
    // The stored base matches the server's address; without that match "velho" would be ignored
    // and there would be no session to end.
    Banco b(s.url().toString(), {{"org", "o1"}, {"pessoa", "u7"}, {"base", s.url().toString()}},
            {{"token", "velho"}});
    QStringList visto;
    // Reads pessoa() while the signal is being delivered, the last moment at which the id has to
    // be known.
    connect(b.sessao.get(), &Sessao::encerrando, this, [&] { visto << b.sessao->pessoa(); });
    teste::aguardar(b.sessao->validar());
    QTRY_VERIFY(!b.sessao->entrou());
    QCOMPARE(visto, QStringList{"u7"});
    QVERIFY(!b.armazem.contem("pessoa"));
  }

  void sairSemConexao() {
    // Nothing listens on this port, so the logout request fails at once. The clock is not advanced
    // either, so sign-out must finish on the failure alone.
    Banco b(QStringLiteral("http://127.0.0.1:%1").arg(portaFechada()), {{"org", "o1"}},
            {{"token", "abc"}});
    QVERIFY(b.sessao->eventos());
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    teste::aguardar(b.sessao->sair());
    QCOMPARE(mudou.count(), 1);
    QVERIFY(!b.sessao->entrou());
    QVERIFY(!b.sessao->eventos());
    QVERIFY(!b.sessao->user());
    QVERIFY(b.sessao->api().token().isEmpty());
    QVERIFY(b.cofre.segredos.isEmpty());
    // The company outlives the sign-out, so the next sign-in can start from it.
    QCOMPARE(b.armazem.texto("org"), std::optional<QString>("o1"));
  }

  // A token the person signed out of is never used again, even when the credential store kept
  // it: a plain mark makes the next start delete it and ignore it.
  void sairComCofreQueNaoApaga_data() {
    // The first two flags set up the stores, recusaDepois changes the credential store between two
    // starts, and the last three are the outcome: was the person warned, does the mark remain,
    // does the token remain.
    QTest::addColumn<bool>("persistente");
    QTest::addColumn<bool>("recusa");
    QTest::addColumn<bool>("recusaDepois"); // at the next start
    QTest::addColumn<bool>("avisado");
    QTest::addColumn<bool>("marcaDepois");
    QTest::addColumn<bool>("tokenDepois"); // still in the store after the next start
    QTest::newRow("cofre apaga") << true << false << false << false << false << false;
    // As long as the store refuses, the mark has to stay too, because it is all that keeps the
    // leftover token from being used.
    QTest::newRow("cofre recusa sempre") << true << true << true << true << true << true;
    // The second start succeeds in deleting the token and then drops the mark, which has nothing
    // left to guard against.
    QTest::newRow("cofre recusa e depois apaga") << true << true << false << true << false << false;
    // Here the token is deleted without a warning, yet the mark stays, since this store cannot
    // vouch for entries beyond its own process.
    QTest::newRow("cofre so deste processo") << false << false << false << false << true << false;
  }
  // Signs out with one store behaviour and starts a second session with another over the same
  // stores, then checks that the old token is neither used nor sent.
  void sairComCofreQueNaoApaga() {
    QFETCH(bool, persistente);
    QFETCH(bool, recusa);
    QFETCH(bool, recusaDepois);
    QFETCH(bool, avisado);
    QFETCH(bool, marcaDepois);
    QFETCH(bool, tokenDepois);
    ServidorTeste s;
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    s.responder("GET", "/api/me",
                me(usuario("u1", "Ana"), {empresa("c", "Firma", "member", true)}));
    Banco b(s.url().toString(), {{"base", s.url().toString()}}, {{"token", "abc"}}, persistente);
    QVERIFY(b.sessao->entrou());
    b.cofre.recusarApagar = recusa;
    QSignalSpy retido(b.sessao.get(), &Sessao::tokenRetido);
    teste::aguardar(b.sessao->sair());
    QVERIFY(!b.sessao->entrou());
    QCOMPARE(retido.count(), avisado ? 1 : 0);
    QCOMPARE(b.sessao->saidaIncompleta(), avisado);
    // The token is still stored exactly when the store refused; the warning above tells the person
    // about that case.
    QCOMPARE(b.cofre.segredos.contains("token"), recusa);

    // The next start, over the same stores (an OS store that kept the entry across runs).
    b.cofre.recusarApagar = recusaDepois;
    Sessao outra(&b.armazem, &b.cofre, s.url().toString(), &b.relogio, nullptr);
    teste::aguardar(outra.abrir());
    QVERIFY(!outra.entrou());
    QVERIFY(!outra.eventos());
    // Validation in the new session must stay silent as well: had the leftover token been taken
    // up, /api/me would show a request here.
    teste::aguardar(outra.validar());
    QVERIFY(s.requisicoes("GET", "/api/me").isEmpty());
    QCOMPARE(b.cofre.segredos.contains("token"), tokenDepois);
    QCOMPARE(b.armazem.contem("sessao_encerrada"), marcaDepois);
  }

  // Signing in again lifts the mark, so the new token is used at the next start.
  void entrarTiraAMarca() {
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u1", "Ana"), {empresa("c", "Firma", "member", true)}));
    // Starts with the mark set and a store that lasts only for this process, the combination in
    // which the mark would otherwise stay.
    Banco b(s.url().toString(), {{"sessao_encerrada", true}}, {}, false);
    teste::aguardar(b.sessao->entrar(Acesso{"novo", {}}));
    QVERIFY(!b.armazem.contem("sessao_encerrada"));
    // The second session reads the same stores. If the mark were still there, it would ignore
    // "novo" and start signed out.
    Sessao outra(&b.armazem, &b.cofre, s.url().toString(), &b.relogio, nullptr);
    teste::aguardar(outra.abrir());
    QCOMPARE(outra.token(), QStringLiteral("novo"));
  }

  void sairComServicoMudo() {
    ServidorTeste s;
    Resposta mudo;
    // The server takes the request and gives no answer, so only the session's time limit can end
    // the wait.
    mudo.semResposta = true;
    s.responder("POST", "/api/auth/logout", mudo);
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    auto saida = b.sessao->sair();
    QVERIFY(s.esperarRequisicoes(1));
    QCOMPARE(s.requisicoes().at(0).cabecalho("authorization"), QByteArray("Bearer abc"));
    // Moved only after the logout has arrived with its token; the 5 s then release sair() and the
    // person is signed out locally.
    b.relogio.avancar(5s);
    teste::aguardar(std::move(saida));
    QVERIFY(!b.sessao->entrou());
  }

  // Overlapping loads of the person: only the newest request's answer applies, whatever the
  // order the answers arrive in; a profile change outranks a reload asked before it.
  void soARespostaMaisNovaVale_data() {
    QTest::addColumn<bool>("perfilPorUltimo");
    QTest::newRow("duas recargas") << false;
    QTest::newRow("recarga e depois perfil") << true;
  }
  void soARespostaMaisNovaVale() {
    QFETCH(bool, perfilPorUltimo);
    ServidorTeste s;
    Resposta velha = me(usuario("u1", "Velho"), {empresa("c", "Firma", "member", true)});
    velha.atrasoMs = 300;
    // The queued slow answer goes to the first GET and the standing one serves those after it, so
    // the older request gets "Velho" and the newer one "Novo".
    s.enfileirar("GET", "/api/me", velha);
    s.responder("GET", "/api/me",
                me(usuario("u1", "Novo"), {empresa("c", "Firma", "member", true)}));
    s.responder("PATCH", "/api/me",
                Resposta::json(200, QJsonObject{{"user", QJsonObject{{"name", "Novo"}}}}));
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    auto primeira = b.sessao->carregar();
    // Makes sure the first request has taken the slow answer before a second one is sent.
    QVERIFY(s.esperarRequisicoes(1));
    if (perfilPorUltimo)
      teste::aguardar(b.sessao->atualizarPerfil(QStringLiteral("Novo")));
    else
      teste::aguardar(b.sessao->carregar());
    // The newer answer is applied while "Velho" is still on its way.
    QCOMPARE(b.sessao->nome(), QStringLiteral("Novo"));
    // The old answer has arrived by now. Were it applied, the name would fall back from "Novo" to
    // "Velho".
    teste::aguardar(std::move(primeira));
    QCOMPARE(b.sessao->nome(), QStringLiteral("Novo"));
  }

  // An answer for a session that ended while it travelled is dropped.
  void respostaDeSessaoEncerrada() {
    ServidorTeste s;
    Resposta lenta = me(usuario("u1", "Ana"), {empresa("c", "Firma", "member", true)});
    lenta.atrasoMs = 200;
    s.responder("GET", "/api/me", lenta);
    s.responder("POST", "/api/auth/logout", Resposta::json(200, QJsonObject{}));
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    auto carga = b.sessao->carregar();
    QVERIFY(s.esperarRequisicoes(1));
    // The sign-out is meant to finish within the answer's 200 ms, so the load comes back to a
    // session that has ended.
    teste::aguardar(b.sessao->sair());
    // The load ends normally and throws nothing: an answer dropped as outdated is not an error for
    // its caller.
    teste::aguardar(std::move(carga));
    QVERIFY(!b.sessao->user());
    QVERIFY(b.sessao->organizations().isEmpty());
  }

  void escolherOrg() {
    // Nobody is signed in and no server is running: choosing a company is a local matter of store,
    // state and signal.
    Banco b("http://127.0.0.1:1");
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    teste::aguardar(b.sessao->escolherOrg("o7"));
    QCOMPARE(b.armazem.texto("org"), std::optional<QString>("o7"));
    QCOMPARE(mudou.count(), 1);
  }

  void atualizarPerfil_data() {
    // An empty optional means "leave as it is", so that field must be missing from the request
    // body and not be sent as null.
    QTest::addColumn<std::optional<QString>>("nome");
    QTest::addColumn<std::optional<QString>>("presenca");
    QTest::addColumn<QJsonObject>("corpo");
    QTest::newRow("nome") << std::optional<QString>("Zé") << std::optional<QString>()
                          << QJsonObject{{"name", "Zé"}};
    QTest::newRow("presenca") << std::optional<QString>() << std::optional<QString>("busy")
                              << QJsonObject{{"presence", "busy"}};
    // With nothing to change, the request is still sent, with an empty object as its body.
    QTest::newRow("nada") << std::optional<QString>() << std::optional<QString>() << QJsonObject{};
  }
  void atualizarPerfil() {
    QFETCH(std::optional<QString>, nome);
    QFETCH(std::optional<QString>, presenca);
    QFETCH(QJsonObject, corpo);
    ServidorTeste s;
    // The answer has both fields whatever was asked. In the "nome" row only the name is sent, yet
    // the presence becomes "busy", so the session takes its values from the answer and not from
    // the arguments.
    s.responder("PATCH", "/api/me",
                Resposta::json(
                    200, QJsonObject{{"user", QJsonObject{{"name", "Zé"}, {"presence", "busy"}}}}));
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    teste::aguardar(b.sessao->atualizarPerfil(nome, presenca));
    QCOMPARE(s.requisicoes("PATCH", "/api/me").at(0).json().toObject(), corpo);
    QCOMPARE(b.sessao->nome(), QStringLiteral("Zé"));
    QCOMPARE(b.sessao->presenca(), QStringLiteral("busy"));
    QCOMPARE(mudou.count(), 1);
  }

  void trocarFoto() {
    ServidorTeste s;
    const auto comFoto = QJsonObject{{"user", QJsonObject{{"avatar_url", "/a/1.png"}}}};
    s.responder("PUT", "/api/me/avatar", Resposta::json(200, comFoto));
    // The service answers a removal with a null avatar_url, which must turn into an empty optional
    // and not an empty text.
    s.responder("DELETE", "/api/me/avatar",
                Resposta::json(200, QJsonObject{{"user", QJsonObject{{"avatar_url", {}}}}}));
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    teste::aguardar(b.sessao->trocarFoto(QByteArray("png")));
    QCOMPARE(b.sessao->avatar(), std::optional<QString>("/a/1.png"));
    const auto put = s.requisicoes("PUT", "/api/me/avatar").at(0);
    QCOMPARE(put.partes.at(0).arquivo, QByteArray("foto.png"));
    QCOMPARE(put.partes.at(0).dados, QByteArray("png"));
    // An empty optional asks for removal: a DELETE with "{}" as its body instead of an upload.
    teste::aguardar(b.sessao->trocarFoto(std::nullopt));
    QCOMPARE(b.sessao->avatar(), std::nullopt);
    QCOMPARE(s.requisicoes("DELETE", "/api/me/avatar").at(0).corpo, QByteArray("{}"));
  }

  void atualizarEmpresa() {
    ServidorTeste s;
    s.responder("GET", "/api/me",
                me(usuario("u1", "Ana"),
                   {empresa("a", "A", "member", true), empresa("b", "B", "member", true)}));
    Banco b(s.url().toString(), {}, {{"token", "abc"}});
    teste::aguardar(b.sessao->carregar());
    QSignalSpy mudou(b.sessao.get(), &Sessao::mudou);
    // No company has the id "zz": the list keeps its two entries and nothing is added, though
    // mudou is still emitted.
    b.sessao->atualizarEmpresa({{"id", "zz"}, {"name", "Nova"}});
    QCOMPARE(mudou.count(), 1);
    QCOMPARE(b.sessao->organizations().at(0).nome, QStringLiteral("A"));
    QCOMPARE(b.sessao->organizations().at(1).nome, QStringLiteral("B"));
    // A partial object is merged into the company with the same id: only the accent is given, and
    // name, role and sharing must survive, as the full comparison below shows.
    b.sessao->atualizarEmpresa({{"id", "b"}, {"accent", "#112233"}});
    QCOMPARE(mudou.count(), 2);
    QCOMPARE(b.sessao->organizations().at(1), *Empresa::de(QJsonObject{{"id", "b"},
                                                                       {"name", "B"},
                                                                       {"role", "member"},
                                                                       {"shared", true},
                                                                       {"accent", "#112233"}}));
  }
};

// Runs on a QCoreApplication, enough for the event loop, sockets and signals here, so no display
// is needed.
QTEST_GUILESS_MAIN(TesteSessao)
#include "teste_sessao.moc"
