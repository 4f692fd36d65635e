#!/usr/bin/env python3
"""clang-tidy 19 over the repository's files a build compiles, in parallel.

A file whose preprocessed text, compile flags, .clang-tidy and clang-tidy version are those of
an earlier clean pass is not checked again: that text holds every header it includes, so an
edit anywhere it reaches sends it back through. Each file's findings are printed together.

With --recentes=N (N > 0) only the files that the last N commits (merges aside) or the working
tree changed are checked, with every file that includes a changed header (from ninja's
dependency records); a change to the configuration checks everything.

usage: tidy.py BUILD_DIR JOBS [--todos] [--recentes=N]   (--todos checks every file again)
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
# g++-only warning flags in the database are no concern of clang's.
EXTRA = ["--extra-arg=-Wno-unknown-warning-option"]
AMOSTRA = "tools/tidy/corrotinas_proibidas.cpp"
CHECKS_DA_AMOSTRA = ("cppcoreguidelines-avoid-capturing-lambda-coroutines",
                     "cppcoreguidelines-avoid-reference-coroutine-parameters")


def entradas(banco):
    raiz = os.getcwd()
    vistas = set()
    for e in json.load(open(banco, encoding="utf-8")):
        caminho = os.path.normpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(caminho, raiz)
        # Build tests that must fail to compile (-DCASO=N) are not for clang-tidy: it would take
        # one of the failing forms.
        comando = " ".join(e.get("arguments", [])) or e.get("command", "")
        if "-DCASO=" in comando:
            continue
        if rel.split(os.sep)[0] in PASTAS and rel not in vistas:
            vistas.add(rel)
            yield rel, e


def argumentos(e):
    return e["arguments"] if "arguments" in e else shlex.split(e["command"])


def recentes(commits):
    """The files the last `commits` commits (merges left out: they only bring commits that
    count on their own) and the working tree changed, or None for all."""
    if commits <= 0:
        return None
    def git(*args):
        return subprocess.run(["git", *args], capture_output=True, text=True,
                              check=True).stdout.split()
    mudados = git("log", "--no-merges", f"-n{commits}", "--format=", "--name-only", "HEAD")
    mudados += git("diff", "--name-only", "HEAD")
    mudados += git("ls-files", "--others", "--exclude-standard")
    return {os.path.normpath(f) for f in mudados}


def dependencias(build):
    """Each object file's sources and headers, relative to the repository, as ninja saw them."""
    raiz = os.getcwd()
    r = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True)
    deps, atual = {}, None
    for linha in r.stdout.splitlines():
        if not linha.strip():
            atual = None
        elif not linha[0].isspace():
            atual = os.path.abspath(os.path.join(build, linha.split(":")[0]))
            deps[atual] = set()
        elif atual:
            caminho = os.path.normpath(os.path.join(build, linha.strip()))
            deps[atual].add(os.path.relpath(caminho, raiz))
    return deps


def objeto(e):
    args = argumentos(e)
    for i, a in enumerate(args[:-1]):
        if a == "-o":
            return os.path.abspath(os.path.join(e["directory"], args[i + 1]))
    return None


def preprocessado(e):
    """The translation unit after the preprocessor, or None when that fails."""
    args = argumentos(e)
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
    n = [a.split("=", 1)[1] for a in sys.argv[3:] if a.startswith("--recentes=")]
    mudados = recentes(int(n[0])) if n else None
    # The configuration and this script decide every file's findings.
    if mudados is not None and any(f == ".clang-tidy" or f.startswith("tools/tidy/")
                                   for f in mudados):
        mudados = None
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

    lista = list(entradas(banco))
    if mudados is not None:
        deps = dependencias(build)
        lista = [(rel, e) for rel, e in lista
                 if rel in mudados or deps.get(objeto(e), set()) & mudados]
        print(f"clang-tidy: {len(lista)} file(s) the last {n[0]} commits reach")

    falhas = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as ex:
        for rel, ok, saida in ex.map(checar, lista):
            if not ok:
                falhas += 1
                linhas = [l for l in saida.splitlines() if not l.endswith("warnings generated.")]
                print("\n".join(linhas), file=sys.stderr)
    if falhas:
        print(f"clang-tidy: findings in {falhas} file(s)", file=sys.stderr)
    return 1 if falhas else 0


if __name__ == "__main__":
    sys.exit(main())
