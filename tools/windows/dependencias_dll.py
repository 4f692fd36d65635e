#!/usr/bin/env python3
"""Checks a runnable Windows folder: every DLL imported by its programs, libraries and plug-ins is
either in the folder or one of Windows' own (taken from the Wine prefix's system32 folder)."""
import os
import subprocess
import sys

pasta = sys.argv[1]
prefixo = os.environ.get("CORVALE_WINEPREFIX", "")
sistema = {n.lower() for n in os.listdir(os.path.join(prefixo, "drive_c/windows/system32"))}
presentes = {n.lower() for n in os.listdir(pasta)}
faltam = []
for raiz, _, arquivos in os.walk(pasta):
    for nome in arquivos:
        if not nome.lower().endswith((".exe", ".dll")):
            continue
        caminho = os.path.join(raiz, nome)
        saida = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", caminho], check=True,
                               capture_output=True, text=True).stdout
        for linha in saida.splitlines():
            linha = linha.strip()
            if not linha.startswith("DLL Name:"):
                continue
            dll = linha.split(":", 1)[1].strip().lower()
            if dll in presentes or dll in sistema or dll.startswith(("api-ms-win-", "ext-ms-")):
                continue
            faltam.append(f"{os.path.relpath(caminho, pasta)} needs {dll}")
if faltam:
    print("\n".join(faltam), file=sys.stderr)
    sys.exit(1)
