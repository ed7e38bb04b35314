#!/usr/bin/python3
"""Writes a synthetic API document of the tree's final size, shaped like the
real ones: records with scalar, nullable, time, list, map and free fields,
enums, kind-keyed unions, pages, and operations with path, query and body
parameters spread over tags of uneven size.

  synth_doc.py [--ops 434] [--models 1500] > synth.yaml
"""
import argparse
import random

import yaml


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--ops', type=int, default=434)
    ap.add_argument('--models', type=int, default=1500)
    ap.add_argument('--namespace', default='synth')
    a = ap.parse_args()
    rnd = random.Random(7)

    schemas = {}
    ref = lambda n: {'$ref': '#/components/schemas/' + n}
    schemas['HTTPValidationError'] = {
        'type': 'object',
        'properties': {'detail': {'type': 'array', 'items': ref('ValidationError')}}}
    schemas['ValidationError'] = {
        'type': 'object', 'required': ['loc', 'msg', 'type'],
        'properties': {'loc': {'type': 'array', 'items': ref('LocationInner')},
                       'msg': {'type': 'string'}, 'type': {'type': 'string'}, 'input': {},
                       'ctx': {'type': 'object', 'additionalProperties': {}}}}
    schemas['LocationInner'] = {'anyOf': [{'type': 'integer', 'format': 'int32'}, {'type': 'string'}],
                                'x-member-names': ['Int32', 'String']}

    n_enum = a.models * 12 // 100
    n_union = a.models * 4 // 100
    n_page = a.models * 6 // 100
    n_rec = a.models - len(schemas) - n_enum - 3 * n_union - n_page
    enums = ['Kind%03d' % i for i in range(n_enum)]
    records = ['Item%04d' % i for i in range(n_rec)]
    for e in enums:
        schemas[e] = {'type': 'string', 'enum': ['alpha', 'beta', 'gamma', 'delta'][:rnd.randint(2, 4)]}
    scalars = [{'type': 'string'}, {'type': 'integer', 'format': 'int32'}, {'type': 'integer', 'format': 'int64'},
               {'type': 'number', 'format': 'double'}, {'type': 'boolean'},
               {'type': 'string', 'format': 'date-time'}, {'type': 'string', 'nullable': True},
               {'type': 'integer', 'format': 'int32', 'nullable': True}]
    for i, r in enumerate(records):
        props = {'id': {'type': 'string'}}
        for k in range(rnd.randint(2, 7)):
            roll = rnd.random()
            if roll < 0.55:
                t = dict(rnd.choice(scalars))
            elif roll < 0.7 and enums:
                t = ref(rnd.choice(enums))
            elif roll < 0.8 and i > 0:
                t = ref(records[rnd.randrange(i)])
            elif roll < 0.88:
                t = {'type': 'array', 'items': rnd.choice([{'type': 'string'}, ref(records[rnd.randrange(i)])
                                                           if i else {'type': 'string'}])}
            elif roll < 0.94:
                t = {'type': 'object', 'additionalProperties': {'type': 'string'}}
            else:
                t = {}
            props['field_%d' % k] = t
        s = {'type': 'object', 'required': ['id'], 'properties': props}
        schemas[r] = s
    for u in range(n_union):
        names = []
        for side in ('A', 'B'):
            n = 'Variant%03d%s' % (u, side)
            names.append(n)
            schemas[n] = {'type': 'object', 'required': ['kind'],
                          'properties': {'kind': {'type': 'string'}, 'value_%s' % side.lower(): {'type': 'string'},
                                         'size': {'type': 'integer', 'format': 'int64'}}}
        schemas['Choice%03d' % u] = {
            'oneOf': [ref(n) for n in names],
            'discriminator': {'propertyName': 'kind',
                              'mapping': {'a': '#/components/schemas/' + names[0],
                                          'b': '#/components/schemas/' + names[1]}}}
    pages = []
    for p in range(n_page):
        n = 'Page%03d' % p
        pages.append(n)
        schemas[n] = {'type': 'object', 'required': ['docs'],
                      'properties': {'docs': {'type': 'array', 'items': ref(records[p * 7 % len(records)])},
                                     'total': {'type': 'integer', 'format': 'int64'},
                                     'next': {'type': 'string', 'nullable': True}}}

    # Uneven tags: a few large ones, many small.
    sizes = [80, 50, 40, 30] + [12] * 40
    tags, left = [], a.ops
    for i, s in enumerate(sizes):
        if left <= 0:
            break
        s = min(s, left)
        tags.append(('area%02d' % i, s))
        left -= s
    paths = {}
    oi = 0
    v422 = {'description': 'invalid', 'content': {'application/json': {'schema': ref('HTTPValidationError')}}}
    for tag, count in tags:
        for k in range(count):
            r = records[oi * 3 % len(records)]
            shape = k % 5
            base = '/%s/r%03d' % (tag, oi)
            op = {'operationId': 'Op%04d' % oi, 'tags': [tag], 'responses': {}}
            if shape == 0:
                method, path = 'get', base
                op['parameters'] = [
                    {'name': 'page', 'in': 'query', 'schema': {'type': 'integer', 'format': 'int32', 'default': 1}},
                    {'name': 'per_page', 'in': 'query', 'schema': {'type': 'integer', 'format': 'int32'}},
                    {'name': 'search', 'in': 'query', 'schema': {'type': 'string'}},
                    {'name': 'since', 'in': 'query', 'schema': {'type': 'string', 'format': 'date-time'}}]
                op['responses']['200'] = {'description': 'page', 'content': {
                    'application/json': {'schema': ref(pages[oi % len(pages)])}}}
            elif shape == 1:
                method, path = 'get', base + '/{item_id}'
                op['parameters'] = [{'name': 'item_id', 'in': 'path', 'required': True, 'schema': {'type': 'string'}}]
                op['responses']['200'] = {'description': 'one', 'content': {'application/json': {'schema': ref(r)}}}
            elif shape == 2:
                method, path = 'post', base
                op['requestBody'] = {'required': True, 'content': {'application/json': {'schema': ref(r)}}}
                op['responses']['201'] = {'description': 'made', 'content': {'application/json': {'schema': ref(r)}}}
            elif shape == 3:
                method, path = 'put', base + '/{item_id}/sub/{sub_id}'
                op['parameters'] = [{'name': 'item_id', 'in': 'path', 'required': True, 'schema': {'type': 'string'}},
                                    {'name': 'sub_id', 'in': 'path', 'required': True,
                                     'schema': {'type': 'integer', 'format': 'int64'}}]
                op['requestBody'] = {'content': {'application/json': {'schema': ref('Choice%03d' % (oi % n_union))}}}
                op['responses']['200'] = {'description': 'union', 'content': {
                    'application/json': {'schema': ref('Choice%03d' % (oi % n_union))}}}
            else:
                method, path = 'delete', base + '/{item_id}'
                op['parameters'] = [{'name': 'item_id', 'in': 'path', 'required': True, 'schema': {'type': 'string'}},
                                    {'name': 'force', 'in': 'query', 'schema': {'type': 'boolean', 'default': False}}]
                op['responses']['204'] = {'description': 'gone'}
            op['responses']['422'] = v422
            paths.setdefault(path, {})[method] = op
            oi += 1

    doc = {'openapi': '3.0.3', 'info': {'title': 'Synthetic API', 'version': '1.0.0'},
           'x-corvane-client': {'namespace': a.namespace, 'builder-prefix': 'api', 'tag-holds': 'interface'},
           'tags': [{'name': t, 'x-api-name': 'Area%02dAPI' % i} for i, (t, _) in enumerate(tags)],
           'paths': paths, 'components': {'schemas': schemas}}
    print('# Synthetic document of the final size; generated, do not edit.')
    print(yaml.safe_dump(doc, sort_keys=False, width=120), end='')


if __name__ == '__main__':
    main()
