// Mints and checks access tokens with LiveKit's own server SDK, for the token tests.
//   node token.mjs emitir CHAVE SEGREDO IDENTIDADE SALA   -> prints a token
//   node token.mjs verificar CHAVE SEGREDO TOKEN          -> prints the claims as JSON
import { AccessToken, TokenVerifier } from 'livekit-server-sdk';

const [acao, chave, segredo, a, b] = process.argv.slice(2);
if (acao === 'emitir') {
  const at = new AccessToken(chave, segredo, { identity: a, name: `Nome de ${a}`, ttl: '1h' });
  at.addGrant({ roomJoin: true, room: b, canPublish: true, canSubscribe: false });
  process.stdout.write(await at.toJwt());
} else if (acao === 'verificar') {
  const claims = await new TokenVerifier(chave, segredo).verify(a);
  process.stdout.write(JSON.stringify(claims));
} else {
  process.stderr.write('uso: node token.mjs emitir|verificar ...\n');
  process.exit(2);
}
