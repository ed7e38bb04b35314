#!/usr/bin/python3
"""Generates a C++ client from one OpenAPI 3.0.3 document.

  gen.py --doc clients/tamsel/openapi.yaml --out build/gen/clients/tamsel [--list] [--stamp FILE]

--list prints the files the document produces (one per line) and writes
nothing. Document errors are reported as "<file>: <path in the document>:
<problem>" and exit with status 1. Files whose content did not change are
left untouched so the build only recompiles what changed.
"""
import argparse
import os
import sys

# The stages live beside this file; keep the source tree free of bytecode.
sys.dont_write_bytecode = True

from common import DocError, snake
from emit_api import ApiEmitter
from emit_models import ModelEmitter
from load import Loader
from plan import Planner


class Gen(Loader, Planner, ModelEmitter, ApiEmitter):
    # ---- emission ----------------------------------------------------------

    def emit(self, name, text):
        self.files[name] = text

    def run(self):
        self.load()
        self.plan()
        for g in self.groups:
            self.emit_group(g)
        for n in self.models:
            g = self.group_of[n]
            fn = 'model_%s.h' % snake(n)
            if fn != g['file']:
                self.emit(fn, '#pragma once\n#include "clients/%s/%s"\n' % (self.ns, g['file']))
        self.emit('models.h', '#pragma once\n' + ''.join(
            '#include "clients/%s/model_%s.h"\n' % (self.ns, snake(n)) for n in sorted(self.models)))
        self.emit_model_sources()
        self.emit_utils()
        self.emit_apis()
        self.emit_client()



def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--doc', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--list', action='store_true')
    ap.add_argument('--stamp')
    a = ap.parse_args()
    g = Gen(a.doc, a.out)
    try:
        g.run()
    except DocError as e:
        print('openapi-gen: error: %s' % e, file=sys.stderr)
        return 1
    if a.list:
        for name in sorted(g.files):
            print(os.path.join(a.out, name))
        return 0
    os.makedirs(a.out, exist_ok=True)
    for name, text in g.files.items():
        write_if_changed(os.path.join(a.out, name), text)
    for name in os.listdir(a.out):
        if (name.endswith('.h') or name.endswith('.cc')) and name not in g.files:
            os.remove(os.path.join(a.out, name))
    if a.stamp:
        with open(a.stamp, 'w') as f:
            f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
