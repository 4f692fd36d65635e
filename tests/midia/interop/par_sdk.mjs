// A participant driven by LiveKit's own SDK for Node (its Rust client), for the interop tests.
//   node par_sdk.mjs --url URL --token TOKEN [--tom HZ] [--video LxA]
// Prints one JSON line per event on stdout; reads JSON commands, one per line, on stdin:
//   {"cmd":"silenciar","valor":true}  {"cmd":"sair"}
//   {"cmd":"qualidade","sid":"TR_...","valor":0}  (a simulcast track's layer: 0 low .. 2 high)
import {
  AudioFrame, AudioSource, AudioStream, LocalAudioTrack, LocalVideoTrack, Room, RoomEvent,
  TrackKind, TrackPublishOptions, TrackSource, VideoBufferType, VideoFrame, VideoSource,
  VideoStream, dispose,
} from '@livekit/rtc-node';
import { createInterface } from 'node:readline';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((acc, a, i, all) => {
    if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1] && !all[i + 1].startsWith('--') ? all[i + 1] : true]);
    return acc;
  }, []),
);
const emitir = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const taxa = 48000;

// The strongest frequency of a block of samples (Goertzel over 50..4000 Hz in 10 Hz steps).
function tomDominante(amostras) {
  let melhor = 0;
  let energiaMelhor = 0;
  for (let f = 50; f <= 4000; f += 10) {
    const w = (2 * Math.PI * f) / taxa;
    const c = 2 * Math.cos(w);
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < amostras.length; i++) {
      const s0 = amostras[i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const energia = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (energia > energiaMelhor) {
      energiaMelhor = energia;
      melhor = f;
    }
  }
  return melhor;
}

async function ouvir(track, identidade) {
  const stream = new AudioStream(track, taxa, 1);
  let janela = [];
  let quadros = 0;
  const inicio = Date.now();
  let primeira = true;
  for await (const quadro of stream) {
    if (primeira && quadro.data.some((v) => v !== 0)) {
      primeira = false;
      emitir({ evento: 'primeiro_audio', identidade, ms: Date.now() - inicio, desdeConexao: Date.now() - inicioConexao });
    }
    quadros++;
    for (const v of quadro.data) janela.push(v / 32768);
    if (janela.length >= taxa / 2) {
      const rms = Math.sqrt(janela.reduce((a, v) => a + v * v, 0) / janela.length);
      emitir({ evento: 'audio', identidade, tom: rms > 0.01 ? tomDominante(janela) : 0, rms: Number(rms.toFixed(4)), quadros });
      janela = [];
    }
  }
}

async function ver(track, identidade) {
  const stream = new VideoStream(track);
  let quadros = 0;
  let ultimo = 0;
  for await (const ev of stream) {
    quadros++;
    if (Date.now() - ultimo > 500) {
      ultimo = Date.now();
      emitir({ evento: 'video', identidade, largura: ev.frame.width, altura: ev.frame.height, quadros });
    }
  }
}

const room = new Room();
room
  .on(RoomEvent.ParticipantConnected, (p) => emitir({ evento: 'entrou', identidade: p.identity }))
  .on(RoomEvent.ParticipantDisconnected, (p) => emitir({ evento: 'saiu', identidade: p.identity }))
  .on(RoomEvent.TrackMuted, (pub, p) => emitir({ evento: 'silenciada', identidade: p.identity, sid: pub.sid, valor: true }))
  .on(RoomEvent.TrackUnmuted, (pub, p) => emitir({ evento: 'silenciada', identidade: p.identity, sid: pub.sid, valor: false }))
  .on(RoomEvent.TrackSubscribed, (track, pub, p) => {
    emitir({ evento: 'trilha', identidade: p.identity, tipo: track.kind === TrackKind.KIND_AUDIO ? 'audio' : 'video', sid: pub.sid });
    if (track.kind === TrackKind.KIND_AUDIO) ouvir(track, p.identity);
    else ver(track, p.identity);
  })
  .on(RoomEvent.TrackUnpublished, (pub, p) => emitir({ evento: 'despublicada', identidade: p.identity, sid: pub.sid }))
  .on(RoomEvent.TrackUnsubscribed, (track, pub, p) => emitir({ evento: 'trilha_fim', identidade: p.identity, sid: pub.sid }))
  .on(RoomEvent.ActiveSpeakersChanged, (falantes) => emitir({ evento: 'falantes', identidades: falantes.map((p) => p.identity) }))
  .on(RoomEvent.Reconnecting, () => emitir({ evento: 'reconectando' }))
  .on(RoomEvent.Reconnected, () => emitir({ evento: 'reconectado', sid: room.localParticipant.sid }))
  .on(RoomEvent.Disconnected, (motivo) => emitir({ evento: 'desconectado', motivo }));

const inicioConexao = Date.now();
const inicio = inicioConexao;
try {
  await room.connect(args.url, args.token, { autoSubscribe: true, dynacast: false });
} catch (e) {
  emitir({ evento: 'falhou', erro: String(e?.message ?? e) });
  process.exit(1);
}
emitir({ evento: 'conectado', ms: Date.now() - inicio, sid: room.localParticipant.sid, remotos: [...room.remoteParticipants.values()].map((p) => p.identity) });

let trilhaAudio;
let sidAudio;
let parar = false;
if (args.tom) {
  const fonte = new AudioSource(taxa, 1);
  trilhaAudio = LocalAudioTrack.createAudioTrack('tom', fonte);
  const op = new TrackPublishOptions();
  op.source = TrackSource.SOURCE_MICROPHONE;
  const pub = await room.localParticipant.publishTrack(trilhaAudio, op);
  sidAudio = pub.sid;
  emitir({ evento: 'publicada', tipo: 'audio', sid: pub.sid });
  const hz = Number(args.tom);
  (async () => {
    let n = 0;
    const bloco = taxa / 100;
    while (!parar) {
      const quadro = AudioFrame.create(taxa, 1, bloco);
      for (let i = 0; i < bloco; i++, n++) quadro.data[i] = Math.round(0.3 * 32767 * Math.sin((2 * Math.PI * hz * n) / taxa));
      await fonte.captureFrame(quadro);
    }
  })();
}
if (args.video) {
  const [largura, altura] = String(args.video).split('x').map(Number);
  const fonte = new VideoSource(largura, altura);
  const trilha = LocalVideoTrack.createVideoTrack('video', fonte);
  const op = new TrackPublishOptions();
  op.source = TrackSource.SOURCE_CAMERA;
  op.simulcast = false;
  const pub = await room.localParticipant.publishTrack(trilha, op);
  emitir({ evento: 'publicada', tipo: 'video', sid: pub.sid });
  const dados = new Uint8Array(largura * altura * 4);
  let k = 0;
  const timer = setInterval(() => {
    dados.fill(k++ % 255);
    fonte.captureFrame(new VideoFrame(dados, largura, altura, VideoBufferType.RGBA));
  }, 33);
  process.on('exit', () => clearInterval(timer));
}

createInterface({ input: process.stdin }).on('line', async (linha) => {
  let c;
  try {
    c = JSON.parse(linha);
  } catch {
    return;
  }
  if (c.cmd === 'silenciar' && trilhaAudio) {
    globalThis._ffiClientInstance.request({
      message: { case: 'localTrackMute', value: { trackHandle: trilhaAudio.ffi_handle.handle, mute: Boolean(c.valor) } },
    });
    emitir({ evento: 'silenciei', valor: Boolean(c.valor) });
  } else if (c.cmd === 'qualidade') {
    // What the Rust client sends as UpdateTrackSettings.quality.
    const pub = [...room.remoteParticipants.values()]
      .flatMap((p) => [...p.trackPublications.values()])
      .find((p) => p.sid === c.sid);
    if (!pub) return emitir({ evento: 'erro', mensagem: `sem a trilha ${c.sid}` });
    globalThis._ffiClientInstance.request({
      message: {
        case: 'setRemoteTrackPublicationQuality',
        value: { trackPublicationHandle: pub.ffiHandle.handle, quality: Number(c.valor) },
      },
    });
    emitir({ evento: 'qualidade', sid: c.sid, valor: Number(c.valor) });
  } else if (c.cmd === 'despublicar' && sidAudio) {
    await room.localParticipant.unpublishTrack(sidAudio);
    emitir({ evento: 'despubliquei', sid: sidAudio });
  } else if (c.cmd === 'estatisticas') {
    // What the receiving side lost and had to conceal, per received audio stream.
    const r = await room.getRtcStats();
    const audio = r.subscriberStats
      .filter((s) => s.stats.case === 'inboundRtp' && s.stats.value.stream?.kind === 'audio')
      .map((s) => {
        const v = s.stats.value;
        return {
          ssrc: v.stream.ssrc,
          recebidos: Number(v.received?.packetsReceived ?? 0),
          perdidos: Number(v.received?.packetsLost ?? 0),
          amostras: Number(v.inbound?.totalSamplesReceived ?? 0),
          ocultadas: Number(v.inbound?.concealedSamples ?? 0),
          ocultacoes: Number(v.inbound?.concealmentEvents ?? 0),
        };
      });
    emitir({ evento: 'estatisticas', audio });
  } else if (c.cmd === 'sair') {
    parar = true;
    await room.disconnect();
    await dispose();
    emitir({ evento: 'saí' });
    process.exit(0);
  }
});
