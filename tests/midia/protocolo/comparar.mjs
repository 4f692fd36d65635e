// Checks every message, field and enum value of our signal .proto against the descriptors that
// LiveKit publishes in @livekit/protocol: same number, type and label (repeated or not), and the
// same oneof membership. Usage: node comparar.mjs <descriptor set written by protoc>
import { readFileSync } from 'node:fs';

let protobuf, lk;
try {
  protobuf = await import('@bufbuild/protobuf');
  lk = await import('@livekit/protocol');
} catch (e) {
  console.error(`@livekit/protocol não está instalado junto deste script (rode ./dev setup): ${e.message}`);
  process.exit(1);
}
const { FileDescriptorSet, proto3 } = protobuf;

const conjunto = FileDescriptorSet.fromBinary(readFileSync(process.argv[2]));

// Every message and enum class the package exports, by full name.
const oficiais = new Map();
for (const valor of Object.values(lk)) {
  if (typeof valor === 'function' && typeof valor.typeName === 'string' && valor.fields) {
    oficiais.set(valor.typeName, { tipo: 'mensagem', classe: valor });
  } else if (valor && typeof valor === 'object') {
    try {
      const e = proto3.getEnumType(valor);
      if (e && e.typeName) oficiais.set(e.typeName, { tipo: 'enum', e });
    } catch { /* not an enum */ }
  }
}

// FieldDescriptorProto.Type numbers are the same as protobuf-es ScalarType numbers.
const TIPO_MENSAGEM = 11, TIPO_ENUM = 14;
const erros = [];
let campos = 0, valores = 0;

function nomeOficialDoCampo(f) {
  if (f.kind === 'scalar') return `escalar ${f.T}`;
  if (f.kind === 'enum') return `enum ${f.T.typeName}`;
  if (f.kind === 'message') return `mensagem ${f.T.typeName}`;
  return `map`;
}

function conferirMensagem(nome, d, mapasLocais) {
  const oficial = oficiais.get(nome);
  if (!oficial || oficial.tipo !== 'mensagem') {
    erros.push(`${nome}: não existe em @livekit/protocol`);
    return;
  }
  const lista = oficial.classe.fields.list();
  for (const c of d.field) {
    campos++;
    const o = lista.find((f) => f.no === c.number);
    const onde = `${nome}.${c.name} = ${c.number}`;
    if (!o) { erros.push(`${onde}: número inexistente`); continue; }
    if (o.name !== c.name) erros.push(`${onde}: o oficial chama-se ${o.name}`);
    const repetido = c.label === 3;
    const tipoLocal = c.typeName ? c.typeName.replace(/^\./, '') : '';
    if (mapasLocais.has(tipoLocal)) {
      if (o.kind !== 'map') { erros.push(`${onde}: local é map, oficial ${nomeOficialDoCampo(o)}`); continue; }
      const [k, v] = mapasLocais.get(tipoLocal);
      const vOficial = o.V.kind === 'scalar' ? `escalar ${o.V.T}` : `${o.V.kind} ${o.V.T.typeName}`;
      if (`escalar ${o.K}` !== k || vOficial !== v) erros.push(`${onde}: map ${k}->${v}, oficial ${o.K}->${vOficial}`);
      continue;
    }
    let local;
    if (c.type === TIPO_MENSAGEM) local = `mensagem ${tipoLocal}`;
    else if (c.type === TIPO_ENUM) local = `enum ${tipoLocal}`;
    else local = `escalar ${c.type}`;
    const oficialTipo = nomeOficialDoCampo(o);
    if (local !== oficialTipo) erros.push(`${onde}: tipo ${local}, oficial ${oficialTipo}`);
    if (repetido !== !!o.repeated) erros.push(`${onde}: repeated ${repetido}, oficial ${!!o.repeated}`);
    const umDe = c.oneofIndex !== undefined && !c.proto3Optional ? d.oneofDecl[c.oneofIndex].name : undefined;
    const umDeOficial = o.oneof && !o.opt ? o.oneof.name : undefined;
    if (umDe !== umDeOficial) erros.push(`${onde}: oneof ${umDe}, oficial ${umDeOficial}`);
    if (!!c.proto3Optional !== !!o.opt) erros.push(`${onde}: optional ${!!c.proto3Optional}, oficial ${!!o.opt}`);
  }
}

function conferirEnum(nome, d) {
  const oficial = oficiais.get(nome);
  if (!oficial || oficial.tipo !== 'enum') { erros.push(`${nome}: enum não existe em @livekit/protocol`); return; }
  for (const v of d.value) {
    valores++;
    const o = oficial.e.values.find((x) => x.no === v.number);
    if (!o) erros.push(`${nome}.${v.name} = ${v.number}: valor inexistente`);
    // protobuf-es drops the enum's shared prefix from value names; compare by suffix.
    else if (!v.name.endsWith(o.name)) erros.push(`${nome}.${v.name} = ${v.number}: oficial ${o.name}`);
  }
}

function percorrer(prefixo, mensagens, enums) {
  for (const e of enums) conferirEnum(`${prefixo}${e.name}`, e);
  for (const m of mensagens) {
    const nome = `${prefixo}${m.name}`;
    const mapas = new Map();
    for (const n of m.nestedType) {
      if (n.options?.mapEntry) {
        const [k, v] = n.field;
        const vLocal = v.type === TIPO_MENSAGEM || v.type === TIPO_ENUM
          ? `${v.type === TIPO_ENUM ? 'enum' : 'message'} ${v.typeName.replace(/^\./, '')}` : `escalar ${v.type}`;
        mapas.set(`${nome}.${n.name}`, [`escalar ${k.type}`, vLocal]);
      }
    }
    conferirMensagem(nome, m, mapas);
    percorrer(`${nome}.`, m.nestedType.filter((n) => !n.options?.mapEntry), m.enumType);
  }
}

for (const arquivo of conjunto.file) {
  percorrer(`${arquivo.package}.`, arquivo.messageType, arquivo.enumType);
}
if (campos === 0) erros.push('nenhum campo lido do conjunto de descritores');
for (const e of erros) console.error(e);
console.log(`${campos} campos e ${valores} valores de enum conferidos; ${erros.length} diferenças`);
process.exit(erros.length ? 1 : 0);
