// Interop of the stand-in media server (and of our media probe) with LiveKit's own SDK for Node.
// Run by executar.sh inside a network namespace of its own.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { AccessToken } from 'livekit-server-sdk';

const chave = 'APIinterop';
const segredo = 'segredo-de-teste-de-interoperabilidade';
const sala = process.env.CORVALE_SALA;
const sonda = process.env.CORVALE_SONDA;
const vivos = new Set();

after(() => {
  for (const p of vivos) p.kill('SIGKILL');
});

// A child process whose stdout is JSON lines; `esperar` resolves on the first line that matches.
function processo(comando, argumentos, env = {}) {
  const filho = spawn(comando, argumentos, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
  vivos.add(filho);
  const linhas = [];
  const esperas = [];
  let erros = '';
  filho.stderr.on('data', (d) => (erros += d));
  createInterface({ input: filho.stdout }).on('line', (l) => {
    let o;
    try {
      o = JSON.parse(l);
    } catch {
      o = { texto: l };
    }
    linhas.push(o);
    for (const e of [...esperas]) if (e.teste(o)) {
      esperas.splice(esperas.indexOf(e), 1);
      e.resolver(o);
    }
  });
  const fim = new Promise((r) => filho.on('exit', (code, signal) => {
    vivos.delete(filho);
    r({ code, signal });
  }));
  return {
    filho,
    linhas,
    fim,
    erros: () => erros,
    esperar(teste, ms = 20000, oque = 'evento') {
      const ja = linhas.find(teste);
      if (ja) return Promise.resolve(ja);
      return new Promise((resolver, rejeitar) => {
        let relogio;
        const e = { teste, resolver: (o) => (clearTimeout(relogio), resolver(o)) };
        esperas.push(e);
        relogio = setTimeout(() => {
          const i = esperas.indexOf(e);
          if (i >= 0) {
            esperas.splice(i, 1);
            rejeitar(new Error(`sem ${oque} em ${ms} ms; visto: ${JSON.stringify(linhas.slice(-8))}; stderr: ${erros.slice(-1500)}`));
          }
        }, ms);
      });
    },
    // Waits for a line that comes after this moment.
    proximo(teste, ms, oque) {
      const desde = linhas.length;
      return this.esperar((o) => linhas.indexOf(o) >= desde && teste(o), ms, oque);
    },
    enviar(o) {
      filho.stdin.write(JSON.stringify(o) + '\n');
    },
    matar(sinal = 'SIGKILL') {
      filho.kill(sinal);
      return this.fim;
    },
  };
}

async function servidor(porta = 0) {
  const s = processo(sala, ['--porta', String(porta)], { CORVALE_MIDIA_CHAVE: chave, CORVALE_MIDIA_SEGREDO: segredo });
  const pronto = await s.esperar((o) => /^pronto na porta \d+$/.test(o.texto ?? ''), 10000, 'servidor pronto');
  s.porta = Number(pronto.texto.split(' ').pop());
  s.url = `ws://127.0.0.1:${s.porta}`;
  return s;
}

async function token(identidade, room, grants = {}) {
  const at = new AccessToken(chave, segredo, { identity: identidade, name: `Nome ${identidade}`, ttl: '10m' });
  at.addGrant({ roomJoin: true, room, canPublish: true, canSubscribe: true, ...grants });
  return at.toJwt();
}

async function sdk(s, identidade, room, extra = []) {
  const p = processo('node', ['par_sdk.mjs', '--url', s.url, '--token', await token(identidade, room), ...extra]);
  await p.esperar((o) => o.evento === 'conectado' || o.evento === 'falhou', 30000, 'conexão do SDK');
  const r = p.linhas.find((o) => o.evento === 'conectado' || o.evento === 'falhou');
  assert.equal(r.evento, 'conectado', `o SDK não entrou: ${JSON.stringify(r)} ${p.erros().slice(-1500)}`);
  return p;
}

// Three consecutive half-second windows with the tone within 20 Hz.
function tomDe(p, identidade, hz, ms = 20000) {
  let seguidos = 0;
  return p.esperar((o) => {
    if (o.evento !== 'audio' || o.identidade !== identidade) return false;
    seguidos = Math.abs(o.tom - hz) <= 20 ? seguidos + 1 : 0;
    return seguidos >= 3;
  }, ms, `tom de ${hz} Hz de ${identidade}`);
}

test('recusas antes do upgrade: token, caminhos v1 e validate', async () => {
  const s = await servidor();
  try {
    const base = `http://127.0.0.1:${s.porta}`;
    const bom = await token('ana', 'r-http');
    const casos = [
      ['/rtc/validate?access_token=' + bom, 200, 'success'],
      ['/rtc/validate', 401, null],
      ['/rtc/validate?access_token=' + bom.slice(0, -3) + 'abc', 401, 'assinatura inválida'],
      ['/rtc/validate?access_token=' + (await token('ana', 'r', { roomJoin: false })), 401, null],
      ['/rtc/validate?access_token=' + (await token('ana', '')), 400, 'token sem nome de sala'],
      ['/rtc/v1?access_token=' + bom, 404, null],
      ['/rtc/v1/validate?access_token=' + bom, 404, null],
      ['/rtc?access_token=' + bom, 404, null], // a plain GET is no upgrade
    ];
    for (const [caminho, status, corpo] of casos) {
      const r = await fetch(base + caminho);
      const texto = await r.text();
      assert.equal(r.status, status, caminho);
      if (corpo) assert.equal(texto, corpo, caminho);
      assert.ok(!texto.includes('requested room does not exist'));
    }
    const autorizado = await fetch(base + '/rtc/validate', { headers: { Authorization: 'Bearer ' + bom } });
    assert.equal(autorizado.status, 200);
    const malAutorizado = await fetch(base + '/rtc/validate', { headers: { Authorization: 'Token ' + bom } });
    assert.equal(malAutorizado.status, 401);
  } finally {
    await s.matar('SIGTERM');
  }
});

test('dois SDKs trocam áudio pela sala, cada um com o seu tom', async () => {
  const s = await servidor();
  try {
    const ana = await sdk(s, 'ana', 'r-sdk', ['--tom', '440']);
    const beto = await sdk(s, 'beto', 'r-sdk', ['--tom', '660']);
    await Promise.all([tomDe(ana, 'beto', 660), tomDe(beto, 'ana', 440)]);
    // Both tones make both active speakers.
    await beto.esperar((o) => o.evento === 'falantes' && o.identidades.includes('ana') && o.identidades.includes('beto'), 10000, 'falantes');

    // Mute and unmute reach the other side as state.
    ana.enviar({ cmd: 'silenciar', valor: true });
    await beto.esperar((o) => o.evento === 'silenciada' && o.identidade === 'ana' && o.valor === true, 10000, 'silenciada');
    await beto.proximo((o) => o.evento === 'falantes' && !o.identidades.includes('ana'), 10000, 'ana fora dos falantes');
    ana.enviar({ cmd: 'silenciar', valor: false });
    await beto.esperar((o) => o.evento === 'silenciada' && o.identidade === 'ana' && o.valor === false, 10000, 'reativada');

    // Unpublishing removes the track on the other side; the participant stays.
    beto.enviar({ cmd: 'despublicar' });
    await ana.esperar((o) => o.evento === 'despublicada' && o.identidade === 'beto', 10000, 'despublicação');
    const depois = ana.linhas.length;
    await new Promise((r) => setTimeout(r, 1500));
    assert.ok(!ana.linhas.slice(depois + 2).some((o) => o.evento === 'audio' && o.identidade === 'beto' && o.rms > 0.01),
      'o áudio de beto continuou chegando');

    // Leaving removes the participant.
    beto.enviar({ cmd: 'sair' });
    await ana.esperar((o) => o.evento === 'saiu' && o.identidade === 'beto', 10000, 'saída');
    ana.enviar({ cmd: 'sair' });
    await ana.fim;
  } finally {
    await s.matar('SIGTERM');
  }
});

test('a mesma identidade de novo tira a sessão anterior', async () => {
  const s = await servidor();
  try {
    const primeira = await sdk(s, 'caio', 'r-dup');
    const outro = await sdk(s, 'dora', 'r-dup');
    await outro.esperar((o) => o.evento === 'conectado');
    const segunda = await sdk(s, 'caio', 'r-dup');
    await primeira.esperar((o) => o.evento === 'desconectado', 15000, 'despejo da primeira sessão');
    assert.ok(segunda.linhas.some((o) => o.evento === 'conectado' && o.remotos.includes('dora')));
    for (const p of [primeira, outro, segunda]) p.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});

test('vídeo de um SDK chega ao outro na resolução publicada', async () => {
  const s = await servidor();
  try {
    const ana = await sdk(s, 'ana', 'r-video', ['--video', '640x360']);
    const beto = await sdk(s, 'beto', 'r-video');
    const v = await beto.esperar((o) => o.evento === 'video' && o.identidade === 'ana' && o.quadros >= 10, 30000, 'vídeo de ana');
    assert.equal(`${v.largura}x${v.altura}`, '640x360');
    for (const p of [ana, beto]) p.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});

// Drops a share of the RTP packets with this payload type (the publisher's Opus RED) inside the
// namespace; answers a function that reads how many were seen and dropped.
function perder(pt, porcento) {
  return perderOnde(`@th,73,7 ${pt}`, porcento * 10, 'corvale_perda');
}

// The same for one sender's packets (its RTP SSRC) of one payload type, in tenths of a percent.
// The server forwards with the publisher's SSRC: RED (63) exists only on the publisher's leg,
// plain Opus (111) on both.
function perderDoSsrc(ssrc, pt, permil) {
  return perderOnde(`@th,73,7 ${pt} @th,128,32 ${ssrc}`, permil, `corvale_perda_${ssrc}`);
}

function perderOnde(casamento, permil, tabela) {
  execFileSync('nft', ['-f', '-'], {
    input: `table inet ${tabela} {
      chain saida {
        type filter hook output priority 0;
        udp length > 40 @th,64,2 2 ${casamento} counter numgen random mod 1000 < ${permil} counter drop
      }
    }`,
  });
  return () => {
    const t = execFileSync('nft', ['list', 'table', 'inet', tabela]).toString();
    const [vistos, descartados] = [...t.matchAll(/packets (\d+)/g)].map((m) => Number(m[1]));
    execFileSync('nft', ['delete', 'table', 'inet', tabela]);
    return { vistos, descartados };
  };
}

test('30 % de perda no áudio com RED: o tom continua reconhecível', async () => {
  const s = await servidor();
  try {
    const ana = await sdk(s, 'ana', 'r-perda', ['--tom', '440']);
    const beto = await sdk(s, 'beto', 'r-perda');
    await tomDe(beto, 'ana', 440);
    const medir = perder(63, 30);
    const desde = beto.linhas.length;
    await new Promise((r) => setTimeout(r, 8000));
    const contagem = medir();
    const janelas = beto.linhas.slice(desde).filter((o) => o.evento === 'audio' && o.identidade === 'ana');
    const certas = janelas.filter((o) => Math.abs(o.tom - 440) <= 20).length;
    const rmsMedio = janelas.reduce((a, o) => a + o.rms, 0) / Math.max(1, janelas.length);
    console.log(`# perda: ${contagem.descartados} de ${contagem.vistos} pacotes RED descartados; ` +
      `${certas}/${janelas.length} janelas de 0,5 s com 440 Hz; rms médio ${rmsMedio.toFixed(3)}`);
    assert.ok(contagem.vistos > 100, 'o SDK não enviou áudio com RED (payload 63)');
    assert.ok(contagem.descartados / contagem.vistos > 0.2);
    assert.ok(janelas.length >= 10);
    assert.ok(certas / janelas.length >= 0.9, `tom reconhecido em ${certas} de ${janelas.length} janelas`);
    for (const p of [ana, beto]) p.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});

test('o SDK volta à sala quando o servidor reinicia', async () => {
  let s = await servidor();
  const porta = s.porta;
  try {
    const ana = await sdk(s, 'ana', 'r-volta', ['--tom', '440']);
    await ana.esperar((o) => o.evento === 'publicada', 10000, 'publicação');
    await s.matar();
    await ana.esperar((o) => o.evento === 'reconectando' || o.evento === 'desconectado', 30000, 'perda da sala');
    s = await servidor(porta);
    const beto = await sdk(s, 'beto', 'r-volta');
    const volta = await ana.esperar((o) => o.evento === 'reconectado' || o.evento === 'desconectado', 60000, 'volta à sala');
    assert.equal(volta.evento, 'reconectado');
    await tomDe(beto, 'ana', 440, 30000);
    for (const p of [ana, beto]) p.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});

// ---------------------------------------------------------------------------------------------
// Our media client, through its command-line probe, with LiveKit's SDK in the same room.

async function comSonda(s, identidade, room, extra) {
  return processo(sonda, ['--url', s.url, '--token', await token(identidade, room), ...extra]);
}

test('a sonda e o SDK: cada um ouve o tom e vê o vídeo do outro; a saída chega', { skip: !sonda && 'a sonda não foi compilada' }, async () => {
  const s = await servidor();
  try {
    const lk = await sdk(s, 'sdk', 'r-sonda', ['--tom', '660', '--video', '320x240']);
    const sd = await comSonda(s, 'sonda', 'r-sonda', ['--tom', '440', '--video', '--segundos', '12']);
    await sd.esperar((o) => o.evento === 'conectado', 20000, 'sonda conectada');
    await tomDe(lk, 'sonda', 440, 20000);
    // The probe's audio level makes it an active speaker.
    await lk.esperar((o) => o.evento === 'falantes' && o.identidades.includes('sonda'), 10000, 'sonda entre os falantes');
    const v = await lk.esperar((o) => o.evento === 'video' && o.identidade === 'sonda' && o.quadros >= 10, 20000, 'vídeo da sonda');
    assert.equal(`${v.largura}x${v.altura}`, '640x360');
    // The probe's camera goes out in three simulcast layers; the server forwards the one asked for.
    const trilha = await lk.esperar((o) => o.evento === 'trilha' && o.identidade === 'sonda' && o.tipo === 'video', 1000, 'trilha de vídeo da sonda');
    lk.enviar({ cmd: 'qualidade', sid: trilha.sid, valor: 0 });
    await lk.proximo((o) => o.evento === 'video' && o.identidade === 'sonda' && o.largura === 160 && o.altura === 90, 8000, 'camada baixa (160x90)');
    lk.enviar({ cmd: 'qualidade', sid: trilha.sid, valor: 2 });
    await lk.proximo((o) => o.evento === 'video' && o.identidade === 'sonda' && o.largura === 640 && o.altura === 360, 8000, 'camada alta de volta (640x360)');
    const audio = await sd.esperar((o) => o.tipo === 'audio' && o.participante === 'sdk', 30000, 'relatório da sonda');
    assert.ok(Math.abs(audio.frequencia - 660) <= 20, `a sonda ouviu ${audio.frequencia} Hz`);
    const video = await sd.esperar((o) => o.tipo === 'video' && o.participante === 'sdk', 5000, 'vídeo do SDK na sonda');
    assert.equal(`${video.largura}x${video.altura}`, '320x240');
    assert.ok(video.quadros > 30, `a sonda recebeu ${video.quadros} quadros`);
    const fim = await sd.fim;
    assert.equal(fim.code, 0, sd.erros().slice(-2000));
    await lk.esperar((o) => o.evento === 'saiu' && o.identidade === 'sonda', 10000, 'saída da sonda');
    lk.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});

test('a sonda percebe a queda do servidor e volta, com seu tom, quando ele reinicia', { skip: !sonda && 'a sonda não foi compilada' }, async () => {
  let s = await servidor();
  const porta = s.porta;
  try {
    const sd = await comSonda(s, 'sonda', 'r-queda', ['--tom', '440', '--segundos', '60']);
    await sd.esperar((o) => o.evento === 'publicado', 20000, 'sonda publicada');
    const desde = sd.linhas.length;
    const depois = (teste) => (o) => sd.linhas.indexOf(o) >= desde && teste(o);
    await s.matar();
    const perda = await sd.esperar(depois((o) => o.evento === 'reconectando' || o.evento === 'desconectado'), 30000, 'perda relatada');
    assert.equal(perda.evento, 'reconectando');
    s = await servidor(porta);
    const volta = await sd.esperar(depois((o) => o.evento === 'reconectado' || o.evento === 'desconectado'), 60000, 'volta da sonda');
    assert.equal(volta.evento, 'reconectado');
    const lk = await sdk(s, 'sdk', 'r-queda');
    assert.ok(lk.linhas.find((o) => o.evento === 'conectado').remotos.includes('sonda'));
    // Back in the room, its tone is published again.
    await tomDe(lk, 'sonda', 440, 30000);
    lk.matar();
    sd.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});

test('30 % de perda no áudio com RED do SDK para a sonda: o tom continua reconhecível', { skip: !sonda && 'a sonda não foi compilada' }, async () => {
  const s = await servidor();
  try {
    const lk = await sdk(s, 'sdk', 'r-perda-sonda', ['--tom', '660']);
    await lk.esperar((o) => o.evento === 'publicada', 10000, 'publicação');
    const medir = perder(63, 30);
    const sd = await comSonda(s, 'sonda', 'r-perda-sonda', ['--segundos', '8']);
    const audio = await sd.esperar((o) => o.tipo === 'audio' && o.participante === 'sdk', 40000, 'relatório da sonda');
    const contagem = medir();
    console.log(`# perda para a sonda: ${contagem.descartados} de ${contagem.vistos} pacotes RED descartados; a sonda ouviu ${audio.frequencia} Hz em ${audio.amostras} amostras`);
    assert.ok(contagem.descartados / Math.max(1, contagem.vistos) > 0.2);
    assert.ok(Math.abs(audio.frequencia - 660) <= 20, `a sonda ouviu ${audio.frequencia} Hz`);
    lk.matar();
  } finally {
    await s.matar('SIGTERM');
  }
});


// RED from our client: 30 % of the probe's packets lost on the way to the SDK, once wrapped in
// RED and once plain Opus (two rooms at the same time). RED is lost on the publisher's leg only
// (30 %); plain Opus on both legs, 16.3 % each, 30 % end to end.
test('30 % de perda no áudio da sonda: com RED o SDK ouve o tom (e quanto ocultou, com e sem RED)', { skip: !sonda && 'a sonda não foi compilada' }, async () => {
  const s = await servidor();
  try {
    const casos = [
      { nome: 'com RED', room: 'r-red-sonda', extra: [], pt: 63, permil: 300 },
      { nome: 'sem RED', room: 'r-sem-red-sonda', extra: ['--sem-red'], pt: 111, permil: 163 },
    ];
    await Promise.all(casos.map(async (c) => {
      c.lk = await sdk(s, 'sdk', c.room);
      c.sd = await comSonda(s, 'sonda', c.room, ['--tom', '440', '--segundos', '30', ...c.extra]);
      c.publicado = await c.sd.esperar((o) => o.evento === 'publicado', 20000, 'sonda publicada');
      await tomDe(c.lk, 'sonda', 440, 20000);
    }));
    assert.equal(casos[0].publicado.red, true, 'o servidor não aceitou RED da sonda');
    assert.equal(casos[1].publicado.red, false);
    const estatisticas = async (c) => {
      c.lk.enviar({ cmd: 'estatisticas' });
      const e = await c.lk.proximo((o) => o.evento === 'estatisticas', 5000, 'estatísticas do SDK');
      return e.audio.find((a) => a.ssrc === c.publicado.ssrc) ?? e.audio[0];
    };
    for (const c of casos) {
      c.antes = await estatisticas(c);
      c.medir = perderDoSsrc(c.publicado.ssrc, c.pt, c.permil);
      c.desde = c.lk.linhas.length;
      const antes = c.lk.linhas.filter((o) => o.evento === 'audio' && o.identidade === 'sonda').slice(-4);
      c.rmsSemPerda = antes.reduce((a, o) => a + o.rms, 0) / Math.max(1, antes.length);
    }
    await new Promise((r) => setTimeout(r, 8000));
    for (const c of casos) {
      c.contagem = c.medir();
      const depois = await estatisticas(c);
      // What the SDK's jitter buffer could not get and made up (concealment) meanwhile.
      c.perdidos = depois.perdidos - c.antes.perdidos;
      c.ocultadas = (depois.ocultadas - c.antes.ocultadas) / Math.max(1, depois.amostras - c.antes.amostras);
      const janelas = c.lk.linhas.slice(c.desde).filter((o) => o.evento === 'audio' && o.identidade === 'sonda');
      c.janelas = janelas.length;
      c.certas = janelas.filter((o) => Math.abs(o.tom - 440) <= 20).length;
      c.rms = janelas.reduce((a, o) => a + o.rms, 0) / Math.max(1, janelas.length);
      // A window that lost a tenth of its level against the steady tone heard a gap.
      c.cheias = janelas.filter((o) => o.rms >= 0.9 * c.rmsSemPerda).length;
      console.log(`# sonda ${c.nome}: ${c.contagem.descartados} de ${c.contagem.vistos} pacotes descartados; ` +
        `${c.certas}/${c.janelas} janelas de 0,5 s com 440 Hz; ${c.cheias} sem queda de nível; ` +
        `rms médio ${c.rms.toFixed(3)} (sem perda ${c.rmsSemPerda.toFixed(3)}); no SDK ${c.perdidos} pacotes perdidos, ` +
        `${(100 * c.ocultadas).toFixed(1)} % das amostras ocultadas`);
    }
    const [red] = casos;
    for (const c of casos) {
      assert.ok(c.contagem.vistos > 100, `${c.nome}: a sonda não enviou áudio`);
      assert.ok(c.contagem.descartados / c.contagem.vistos > c.permil / 1500, `${c.nome}: perda baixa demais`);
      assert.ok(c.janelas >= 10, `${c.nome}: só ${c.janelas} janelas`);
    }
    assert.ok(red.certas / red.janelas >= 0.9, `com RED o tom foi reconhecido em ${red.certas} de ${red.janelas} janelas`);
    // What the SDK had to conceal is logged, not asserted: the stand-in's webrtcbin (1.22)
    // rebuilds the lost packets from RED but does not hand the rebuilt ones on.
    for (const c of casos) {
      c.lk.matar();
      c.sd.matar();
    }
  } finally {
    await s.matar('SIGTERM');
  }
});
