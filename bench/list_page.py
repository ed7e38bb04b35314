#!/usr/bin/env python3
"""Writes a page of projects as the service sends it.

  list_page.py full N    N projects with every field set (about 1.25 KB each)
  list_page.py small N   N projects of an id, a name and a user (about 79 bytes)
  list_page.py KIND N K P  page K of P such pages (their records numbered on)
"""
import sys


def full(i):
    return ('{"id":"66a1b2c3d4e5f6a7b8%02x%04d","userId":"user-%d","name":"project-%d",'
            '"description":"A project about thing %d with some words \\u00e9\\n<&>","keyId":"key-%d",'
            '"gitUrl":"https://github.com/org-%d/repo-%d.git","gitHash":"%040x","gitBranch":"main",'
            '"runnerName":"runner-%d","setupCommand":"pip install -r requirements.txt",'
            '"cleanCommand":"make clean","compileCommand":"make -j8",'
            '"perfCommand":"python bench.py --iterations 10","unitTestCommand":"pytest -q",'
            '"createdAt":"2025-03-04T05:06:07.123Z","updatedAt":"2025-03-05T05:06:07.123Z",'
            '"isAutoSyncEnabled":%s,"agentValidateCompilation":true,"agentValidateUnitTest":false,'
            '"agentValidateBenchmark":true,"autoPublish":false,"numOfConstructs":%d,"numOfSpecs":%d,'
            '"hasScores":true,"hasComparisonScores":false,"hasValidations":true,'
            '"filterResults":{"language":"python","score":%d.5,"tags":["a","b",%d]},'
            '"relatedProjects":["p-%d","p-%d"]}' %
            (0xc9 + i // 10000 & 0xff, i % 10000, i % 50, i, i, i % 7, i % 97, i, (i * 7919) & 0xffffffff, i % 5,
             'false' if i % 2 else 'true', i % 300, i % 40, i, i, i + 1, i + 2))


def small(i):
    return '{"id":"66a1b2c3d4e5f6a7b8c9%08d","name":"p-%d","userId":"user-%d"}' % (i, i, i % 50)


def main():
    kind, n = sys.argv[1], int(sys.argv[2])
    k, pages = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (1, 1)
    make = full if kind == 'full' else small
    out = sys.stdout
    out.write('{"docs":[')
    for i in range(n):
        if i:
            out.write(',')
        out.write(make((k - 1) * n + i))
    j = lambda v: 'true' if v else 'false'
    out.write('],"totalDocs":%d,"limit":%d,"totalPages":%d,"page":%d,"pagingCounter":%d,'
              '"hasPrevPage":%s,"hasNextPage":%s,"prevPage":null,"nextPage":null}' %
              (n * pages, n, pages, k, (k - 1) * n + 1, j(k > 1), j(k < pages)))


main()
