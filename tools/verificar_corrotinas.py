#!/usr/bin/env python3
"""Two coroutine rules that crash at run time when broken, checked on every test run:
no coroutine lambda captures anything, and no coroutine takes a parameter by reference
(the caller's object may be gone when the coroutine resumes)."""
import re
import subprocess
import sys

TAREFA = r'(?:nucleo::)?(?:Tarefa|QCoro::Task)\s*<[^;{]*?>'
# lambda: [capture](params) ... -> Tarefa<...>
LAMBDA = re.compile(r'\[([^\[\]]*)\]\s*\(([^()]*)\)\s*(?:mutable\s*)?->\s*' + TAREFA)
# function declaration or definition returning a task
FUNCAO = re.compile(r'\b' + TAREFA + r'\s+[\w:~]+\s*\(([^()]*)\)')


def parametros_por_referencia(params):
    for p in params.split(','):
        p = p.strip()
        if not p:
            continue
        # T& x, const T& x, T&& x: all refer to storage the coroutine does not own
        if '&' in p:
            yield p


def main():
    arquivos = subprocess.run(
        ['git', 'ls-files', '--cached', '--others', '--exclude-standard', '--',
         'app', 'servico', 'host'], capture_output=True, text=True, check=True).stdout.split()
    erros = []
    for nome in arquivos:
        if not nome.endswith(('.cpp', '.h')):
            continue
        texto = open(nome, encoding='utf-8').read()
        for m in LAMBDA.finditer(texto):
            linha = texto.count('\n', 0, m.start()) + 1
            if m.group(1).strip():
                erros.append(f'{nome}:{linha}: coroutine lambda captures [{m.group(1).strip()}]')
            for p in parametros_por_referencia(m.group(2)):
                erros.append(f'{nome}:{linha}: coroutine lambda takes "{p}" by reference')
        for m in FUNCAO.finditer(texto):
            linha = texto.count('\n', 0, m.start()) + 1
            for p in parametros_por_referencia(m.group(1)):
                erros.append(f'{nome}:{linha}: coroutine takes "{p}" by reference')
    for e in erros:
        print(e, file=sys.stderr)
    return 1 if erros else 0


if __name__ == '__main__':
    sys.exit(main())
