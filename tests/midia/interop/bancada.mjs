// Benchmark: a participant joins a room where someone already speaks; the time from the start of
// its connect to the first remote audio that is not silence. Run by executar.sh in its namespace.
//   CORVALE_ROTEIRO=bancada.mjs executar.sh CORVALE_SALA [CORVALE_SONDA]
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { AccessToken } from 'livekit-server-sdk';

const chave = 'APIbancada';
const segredo = 'segredo-da-bancada-de-midia-local';
const rodadas = Number(process.env.CORVALE_RODADAS ?? 7);

function iniciar(comando, argumentos, env = {}) {
  const filho = spawn(comando, argumentos, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const linhas = [];
  const ouvintes = [];
  createInterface({ input: filho.stdout }).on('line', (l) => {
    let o;
    try {
      o = JSON.parse(l);
    } catch {
      o = { texto: l };
    }
    linhas.push(o);
    for (const f of ouvintes) f(o);
  });
  const esperar = (teste, ms) =>
    new Promise((resolver, rejeitar) => {
      const ja = linhas.find(teste);
      if (ja) return resolver(ja);
      const t = setTimeout(() => rejeitar(new Error('tempo esgotado')), ms);
      ouvintes.push((o) => {
        if (teste(o)) {
          clearTimeout(t);
          resolver(o);
        }
      });
    });
  return { filho, esperar };
}

async function token(identidade) {
  const at = new AccessToken(chave, segredo, { identity: identidade, ttl: '10m' });
  at.addGrant({ roomJoin: true, room: 'bancada', canPublish: true, canSubscribe: true });
  return at.toJwt();
}

const sala = iniciar(process.env.CORVALE_SALA, ['--porta', '0'], { CORVALE_MIDIA_CHAVE: chave, CORVALE_MIDIA_SEGREDO: segredo });
const pronto = await sala.esperar((o) => /^pronto na porta/.test(o.texto ?? ''), 10000);
const url = `ws://127.0.0.1:${pronto.texto.split(' ').pop()}`;
const falante = iniciar('node', ['par_sdk.mjs', '--url', url, '--token', await token('falante'), '--tom', '440']);
await falante.esperar((o) => o.evento === 'publicada', 20000);

const tempos = [];
for (let i = 0; i < rodadas; i++) {
  const p = iniciar('node', ['par_sdk.mjs', '--url', url, '--token', await token(`ouvinte-${i}`)]);
  const o = await p.esperar((x) => x.evento === 'primeiro_audio', 20000);
  tempos.push(o.desdeConexao);
  p.filho.kill('SIGKILL');
}
tempos.sort((a, b) => a - b);
const mediana = tempos[Math.floor(tempos.length / 2)];
console.log(`media join through the stand-in server: ${mediana} ms from connect to first remote audio (LiveKit's Node SDK, median of ${rodadas}; min ${tempos[0]}, max ${tempos.at(-1)})`);
falante.filho.kill('SIGKILL');
sala.filho.kill('SIGKILL');
process.exit(0);
