#!/usr/bin/env python3
"""clang-tidy 19 over the repository's files a build compiles, in parallel.

A file whose preprocessed text, compile flags, .clang-tidy and clang-tidy version are those of
an earlier clean pass is not checked again: that text holds every header it includes, so an
edit anywhere it reaches sends it back through. Each file's findings are printed together.

usage: tidy.py BUILD_DIR JOBS [--todos]   (--todos checks every file again)
"""
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

PASTAS = ("app", "host", "servico", "sala", "tests", "tools", "fuzz")
TIDY = "clang-tidy-19"
# g++-only warning flags in the database are no concern of clang's; deprecations are the g++
# build's to report (clang 19 also flags libstdc++ 12's own get_temporary_buffer).
EXTRA = ["--extra-arg=-Wno-unknown-warning-option", "--extra-arg=-Wno-deprecated-declarations"]
AMOSTRA = "tools/tidy/corrotinas_proibidas.cpp"
CHECKS_DA_AMOSTRA = ("cppcoreguidelines-avoid-capturing-lambda-coroutines",
                     "cppcoreguidelines-avoid-reference-coroutine-parameters")


def entradas(banco):
    raiz = os.getcwd()
    vistas = set()
    for e in json.load(open(banco, encoding="utf-8")):
        caminho = os.path.normpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(caminho, raiz)
        if rel.split(os.sep)[0] in PASTAS and rel not in vistas:
            vistas.add(rel)
            yield rel, e


def preprocessado(e):
    """The translation unit after the preprocessor, or None when that fails."""
    args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
    saida, pular = [], False
    for a in args:
        if pular:
            pular = False
            continue
        if a == "-o":
            pular = True
            continue
        if a == "-c":
            continue
        saida.append(a)
    # -C keeps comments: a NOLINT taken away must send the file back through.
    r = subprocess.run(saida + ["-E", "-C", "-o", "-"], cwd=e["directory"], capture_output=True)
    return r.stdout if r.returncode == 0 else None


def main():
    build, jobs = sys.argv[1], int(sys.argv[2])
    todos = "--todos" in sys.argv[3:]
    banco = os.path.join(build, "compile_commands.json")

    # The coroutine checks must still be on: the sample breaks both rules.
    r = subprocess.run([TIDY, "--quiet", AMOSTRA, "--", "-std=c++20"], capture_output=True,
                       text=True)
    for c in CHECKS_DA_AMOSTRA:
        if c not in r.stdout:
            print(f"clang-tidy: the check {c} is off", file=sys.stderr)
            return 1

    versao = subprocess.run([TIDY, "--version"], capture_output=True, text=True).stdout
    config = open(".clang-tidy", "rb").read()
    cache = os.path.join(build, "tidy-ok")
    os.makedirs(cache, exist_ok=True)

    def checar(item):
        rel, e = item
        texto = preprocessado(e)
        chave = None
        if texto is not None:
            h = hashlib.sha256()
            for parte in (versao.encode(), config, rel.encode(), json.dumps(e).encode(), texto):
                h.update(hashlib.sha256(parte).digest())
            chave = os.path.join(cache, h.hexdigest())
            if not todos and os.path.exists(chave):
                return rel, True, ""
        r = subprocess.run([TIDY, "-p", build, "--quiet", *EXTRA, rel], capture_output=True,
                           text=True)
        if r.returncode == 0 and chave:
            open(chave, "w").close()
        return rel, r.returncode == 0, r.stdout + r.stderr

    falhas = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as ex:
        for rel, ok, saida in ex.map(checar, list(entradas(banco))):
            if not ok:
                falhas += 1
                linhas = [l for l in saida.splitlines() if not l.endswith("warnings generated.")]
                print("\n".join(linhas), file=sys.stderr)
    if falhas:
        print(f"clang-tidy: findings in {falhas} file(s)", file=sys.stderr)
    return 1 if falhas else 0


if __name__ == "__main__":
    sys.exit(main())
