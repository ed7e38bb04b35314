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
import re
import sys

import yaml

RT = '::clients::runtime'

GO_RESERVED = set('''break case chan const continue default defer else fallthrough for func go goto if import
interface map package range return select struct switch type var'''.split())
CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend goto if
inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public
register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
wchar_t while xor xor_eq ctx'''.split())

KNOWN_X = {
    'root': {'x-corvane-client'},
    'tag': {'x-api-name'},
    'parameter': {'x-param-name'},
    'requestBody': {'x-body-name'},
    'property': {'x-field-name'},
    'enum': {'x-from-value'},
    'record': {'x-kind-select'},
    'union': {'x-member-names'},
}
CLIENT_KEYS = {'namespace', 'builder-prefix', 'tag-holds', 'oauth2-context', 'byte-targets'}
SCALAR_KEYS = {'type', 'format', 'items', '$ref', 'allOf', 'nullable', 'default', 'description', 'title',
               'example', 'additionalProperties', 'readOnly', 'writeOnly', 'deprecated', 'minimum', 'maximum',
               'exclusiveMinimum', 'exclusiveMaximum', 'minLength', 'maxLength', 'pattern', 'minItems',
               'maxItems', 'uniqueItems', 'multipleOf', 'externalDocs', 'xml'}
HTTP_METHODS = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace']


class DocError(Exception):
    pass


class Ctx:
    def __init__(self, doc_path):
        self.doc_path = doc_path

    def fail(self, path, msg):
        raise DocError('%s: %s: %s' % (self.doc_path, '/'.join(str(p) for p in path) or '(root)', msg))


def check_x(ctx, node, where, path):
    if not isinstance(node, dict):
        return
    for k in node:
        if isinstance(k, str) and k.startswith('x-') and k not in KNOWN_X.get(where, set()):
            ctx.fail(path + [k], 'unknown extension %s here (known: %s)' %
                     (k, ', '.join(sorted(KNOWN_X.get(where, set()))) or 'none'))


def split_words(s):
    return [w for w in re.split(r'[^0-9A-Za-z]+', s) if w]


def upper_camel(s):
    out = ''.join(w[0].upper() + w[1:] for w in split_words(s))
    if not out:
        out = 'Field'
    if out[0].isdigit():
        out = 'Var' + out
    return out


def lower_camel(s):
    u = upper_camel(s)
    return u[0].lower() + u[1:]


def snake(name):
    s = re.sub(r'([a-z0-9])([A-Z])', r'\1_\2', name)
    s = re.sub(r'([A-Z]+)([A-Z][a-z])', r'\1_\2', s)
    return re.sub(r'[^0-9A-Za-z]+', '_', s).lower().strip('_')


def cstr(s):
    out = '"'
    for ch in s.encode('utf-8'):
        c = chr(ch)
        if c in '"\\':
            out += '\\' + c
        elif 32 <= ch < 127:
            out += c
        else:
            out += '\\%03o' % ch
    return out + '"'


class TypeRef:
    """A resolved schema type. kind: scalar | model | list | map | any."""

    def __init__(self, kind, cpp, model=None, elem=None, scalar=None):
        self.kind = kind
        self.cpp = cpp
        self.model = model      # model name for kind == model
        self.elem = elem        # TypeRef for list / map
        self.scalar = scalar    # 'string', 'bool', 'int32', 'int64', 'float', 'double', 'time', 'binary'

    def container(self):
        return self.kind in ('list', 'map')

    def models(self):
        if self.kind == 'model':
            return {self.model}
        if self.elem is not None:
            return self.elem.models()
        return set()


class Gen:
    def __init__(self, doc_path, out_dir):
        self.ctx = Ctx(doc_path)
        self.out_dir = out_dir
        with open(doc_path, encoding='utf-8') as f:
            try:
                self.doc = yaml.safe_load(f)
            except yaml.YAMLError as e:
                raise DocError('%s: not valid YAML: %s' % (doc_path, e))
        if not isinstance(self.doc, dict):
            self.ctx.fail([], 'the document is not a mapping')
        self.files = {}

    # ---- document reading --------------------------------------------------

    def load(self):
        c = self.ctx
        d = self.doc
        check_x(c, d, 'root', [])
        if str(d.get('openapi', '')) != '3.0.3':
            c.fail(['openapi'], 'must be 3.0.3')
        cl = d.get('x-corvane-client')
        if not isinstance(cl, dict):
            c.fail(['x-corvane-client'], 'missing client settings')
        for k in cl:
            if k not in CLIENT_KEYS:
                c.fail(['x-corvane-client', k], 'unknown setting (known: %s)' % ', '.join(sorted(CLIENT_KEYS)))
        self.ns = cl.get('namespace')
        if not isinstance(self.ns, str) or not re.fullmatch(r'[a-z][a-z0-9_]*', self.ns):
            c.fail(['x-corvane-client', 'namespace'], 'must be a lower-case identifier')
        self.prefix = cl.get('builder-prefix', 'api')
        if self.prefix not in ('api', 'tag'):
            c.fail(['x-corvane-client', 'builder-prefix'], 'must be api or tag')
        self.holds = cl.get('tag-holds', 'interface')
        if self.holds not in ('interface', 'service'):
            c.fail(['x-corvane-client', 'tag-holds'], 'must be interface or service')
        self.oauth2 = bool(cl.get('oauth2-context', False))
        self.byte_targets = bool(cl.get('byte-targets', False))
        self.Q = '::clients::%s::' % self.ns

        self.tags = []
        self.tag_api = {}
        for i, t in enumerate(d.get('tags') or []):
            p = ['tags', i]
            check_x(c, t, 'tag', p)
            if not isinstance(t, dict) or 'name' not in t or 'x-api-name' not in t:
                c.fail(p, 'a tag needs name and x-api-name')
            api = t['x-api-name']
            if not re.fullmatch(r'[A-Z][A-Za-z0-9]*', api):
                c.fail(p + ['x-api-name'], 'must be an upper camel identifier')
            if t['name'] in self.tag_api:
                c.fail(p, 'duplicate tag %s' % t['name'])
            self.tag_api[t['name']] = api
            self.tags.append(t['name'])

        schemas = ((d.get('components') or {}).get('schemas')) or {}
        if not isinstance(schemas, dict):
            c.fail(['components', 'schemas'], 'must be a mapping')
        self.schemas = schemas
        self.models = {}
        for name, s in schemas.items():
            self.models[name] = self.read_model(name, s, ['components', 'schemas', name])
        for m in self.models.values():
            self.resolve_model(m)
        self.ops = []
        for path, item in (d.get('paths') or {}).items():
            if not isinstance(item, dict):
                c.fail(['paths', path], 'must be a mapping')
            for method, op in item.items():
                if method in ('parameters', 'summary', 'description', 'servers'):
                    if method == 'parameters':
                        c.fail(['paths', path, method], 'path-level parameters are not supported; list them per operation')
                    continue
                if method not in HTTP_METHODS:
                    c.fail(['paths', path, method], 'unknown HTTP method')
                self.ops.append(self.read_op(path, method, op, ['paths', path, method]))
        seen = {}
        for o in self.ops:
            k = (o['tag'], o['id'])
            if k in seen:
                c.fail(o['where'], 'operationId %s repeats in tag %s (also at %s)' % (o['id'], o['tag'], seen[k]))
            seen[k] = '/'.join(o['where'])

    def read_model(self, name, s, p):
        c = self.ctx
        if not re.fullmatch(r'[A-Z][A-Za-z0-9_]*', name):
            c.fail(p, 'model names must be upper camel identifiers')
        if not isinstance(s, dict):
            c.fail(p, 'must be a mapping')
        if 'anyOf' in s or 'oneOf' in s:
            check_x(c, s, 'union', p)
            return {'name': name, 'kind': 'union', 'schema': s, 'where': p}
        if 'enum' in s:
            check_x(c, s, 'enum', p)
            if s.get('type') != 'string':
                c.fail(p, 'enumerations must have type: string')
            vals = s['enum']
            if not isinstance(vals, list) or not vals or not all(isinstance(v, str) for v in vals):
                c.fail(p + ['enum'], 'must be a non-empty list of texts')
            return {'name': name, 'kind': 'enum', 'values': vals, 'from_value': bool(s.get('x-from-value')),
                    'where': p}
        if 'properties' in s or (s.get('type') == 'object' and s.get('additionalProperties') in (None, False)):
            check_x(c, s, 'record', p)
            if 'allOf' in s:
                c.fail(p, 'allOf composition of records is not supported; list the properties')
            return {'name': name, 'kind': 'record', 'schema': s, 'where': p}
        check_x(c, s, 'property', p)
        return {'name': name, 'kind': 'alias', 'schema': s, 'where': p}

    def ref_name(self, ref, p):
        m = re.fullmatch(r'#/components/schemas/([A-Za-z0-9_]+)', ref or '')
        if not m:
            self.ctx.fail(p, 'unsupported $ref %r' % ref)
        if m.group(1) not in self.schemas:
            self.ctx.fail(p, '$ref to unknown schema %s' % m.group(1))
        return m.group(1)

    def type_of(self, s, p, allow_inline_object=False):
        """Resolves a property/parameter/item schema; returns (TypeRef, nullable)."""
        c = self.ctx
        if s is None:
            s = {}
        if not isinstance(s, dict):
            c.fail(p, 'schema must be a mapping')
        check_x(c, s, 'property', p)
        for k in s:
            if not k.startswith('x-') and k not in SCALAR_KEYS:
                if k == 'enum':
                    c.fail(p + [k], 'inline enumerations are not supported; define one under components/schemas and $ref it')
                if k in ('oneOf', 'anyOf'):
                    c.fail(p + [k], 'inline unions are not supported; define one under components/schemas and $ref it')
                if k == 'properties':
                    c.fail(p + [k], 'inline records are not supported; define one under components/schemas and $ref it')
                c.fail(p + [k], 'unsupported schema keyword %s' % k)
        nullable = bool(s.get('nullable', False))
        if '$ref' in s:
            if len([k for k in s if k not in ('description', 'x-field-name', 'default')]) > 1:
                c.fail(p, 'a $ref cannot have siblings; write nullable: true with allOf: [{$ref: ...}]')
            return self.model_type(self.ref_name(s['$ref'], p + ['$ref'])), nullable
        if 'allOf' in s:
            a = s['allOf']
            if not isinstance(a, list) or len(a) != 1 or not isinstance(a[0], dict) or '$ref' not in a[0]:
                c.fail(p + ['allOf'], 'allOf must hold exactly one $ref')
            return self.model_type(self.ref_name(a[0]['$ref'], p + ['allOf', 0, '$ref'])), nullable
        t = s.get('type')
        f = s.get('format')
        if t is None:
            if 'items' in s:
                c.fail(p, 'items without type: array')
            return TypeRef('any', RT + '::Any'), nullable
        if t == 'string':
            if f == 'date-time':
                return TypeRef('scalar', RT + '::Time', scalar='time'), nullable
            if f == 'binary':
                return TypeRef('scalar', RT + '::FileHandle', scalar='binary'), nullable
            return TypeRef('scalar', 'std::string', scalar='string'), nullable
        if t == 'boolean':
            return TypeRef('scalar', 'bool', scalar='bool'), nullable
        if t == 'integer':
            if f in (None, 'int32'):
                return TypeRef('scalar', 'int32_t', scalar='int32'), nullable
            if f == 'int64':
                return TypeRef('scalar', 'int64_t', scalar='int64'), nullable
            c.fail(p + ['format'], 'integer format must be int32 or int64')
        if t == 'number':
            if f in (None, 'float'):
                return TypeRef('scalar', 'float', scalar='float'), nullable
            if f == 'double':
                return TypeRef('scalar', 'double', scalar='double'), nullable
            c.fail(p + ['format'], 'number format must be float or double')
        if t == 'array':
            if 'items' not in s:
                c.fail(p, 'type: array needs items')
            e, en = self.type_of(s['items'], p + ['items'])
            if en:
                c.fail(p + ['items'], 'nullable list items are not supported')
            return TypeRef('list', 'std::vector<%s>' % e.cpp, elem=e), nullable
        if t == 'object':
            ap = s.get('additionalProperties')
            if ap is None or ap is True or ap == {}:
                e = TypeRef('any', RT + '::Any')
            elif ap is False:
                c.fail(p, 'an object without properties must allow additionalProperties')
            else:
                e, en = self.type_of(ap, p + ['additionalProperties'])
                if en:
                    c.fail(p + ['additionalProperties'], 'nullable map values are not supported')
            return TypeRef('map', 'std::map<std::string, %s>' % e.cpp, elem=e), nullable
        c.fail(p + ['type'], 'unsupported type %r' % t)

    def model_type(self, name):
        return TypeRef('model', self.Q + name, model=name)

    def resolve_model(self, m):
        c = self.ctx
        p = m['where']
        if m['kind'] == 'record':
            s = m['schema']
            props = s.get('properties') or {}
            if not isinstance(props, dict):
                c.fail(p + ['properties'], 'must be a mapping')
            req = s.get('required') or []
            for r in req:
                if r not in props:
                    c.fail(p + ['required'], 'required key %s is not a property' % r)
            ap = s.get('additionalProperties')
            if ap not in (None, True, False):
                c.fail(p + ['additionalProperties'], 'records keep extra keys with additionalProperties: true only')
            m['extra'] = ap is True
            m['strict'] = ap is False
            fields = []
            names = {}
            for key, ps in props.items():
                pp = p + ['properties', key]
                t, nullable = self.type_of(ps, pp)
                if t.kind == 'scalar' and t.scalar == 'binary':
                    c.fail(pp, 'binary properties are only for multipart uploads')
                fname = (ps or {}).get('x-field-name') or upper_camel(key)
                if not re.fullmatch(r'[A-Z][A-Za-z0-9_]*', fname):
                    c.fail(pp + ['x-field-name'], 'must be an upper camel identifier')
                if fname in names:
                    c.fail(pp, 'field name %s repeats (key %s); give one an x-field-name' % (fname, names[fname]))
                if fname == 'AdditionalProperties':
                    c.fail(pp, 'field name AdditionalProperties is reserved')
                names[fname] = key
                fields.append({'key': key, 'name': fname, 'type': t, 'nullable': nullable,
                               'required': key in req, 'default': (ps or {}).get('default'), 'where': pp})
            m['fields'] = fields
            m['kind_select'] = None
            ks = s.get('x-kind-select')
            if ks is not None:
                kp = p + ['x-kind-select']
                if not isinstance(ks, dict) or set(ks) != {'kind', 'value', 'mapping'}:
                    c.fail(kp, 'needs exactly kind, value and mapping')
                idx = {f['key']: i for i, f in enumerate(fields)}
                if ks['kind'] not in idx:
                    c.fail(kp + ['kind'], '%s is not a property' % ks['kind'])
                if ks['value'] not in idx:
                    c.fail(kp + ['value'], '%s is not a property' % ks['value'])
                vf = fields[idx[ks['value']]]
                if vf['type'].kind != 'model' or vf['nullable']:
                    c.fail(kp + ['value'], 'the value property must refer to a union (not nullable)')
                if not isinstance(ks['mapping'], dict):
                    c.fail(kp + ['mapping'], 'must map kind texts to member names')
                m['kind_select'] = (idx[ks['kind']], idx[ks['value']], vf['type'].model, dict(ks['mapping']))
        elif m['kind'] == 'union':
            s = m['schema']
            one_of = 'oneOf' in s
            members = s.get('oneOf') if one_of else s.get('anyOf')
            if not isinstance(members, list) or not members:
                c.fail(p, 'a union needs a non-empty member list')
            names = s.get('x-member-names')
            inline_count = sum(1 for x in members if not (isinstance(x, dict) and '$ref' in x))
            if inline_count and (not isinstance(names, list) or len(names) != len(members)):
                c.fail(p + ['x-member-names'], 'inline union members need x-member-names, one per member')
            out = []
            for i, ms in enumerate(members):
                mp = p + ['oneOf' if one_of else 'anyOf', i]
                t, nullable = self.type_of(ms, mp)
                if isinstance(names, list) and i < len(names):
                    mname = names[i]
                elif t.kind == 'model':
                    mname = t.model
                if not isinstance(mname, str) or not re.fullmatch(r'[A-Za-z][A-Za-z0-9_]*', mname):
                    c.fail(mp, 'bad member name %r' % mname)
                if any(o['name'] == mname for o in out):
                    c.fail(mp, 'member name %s repeats' % mname)
                out.append({'name': mname, 'type': t})
            m['one_of'] = one_of
            m['nullable'] = bool(s.get('nullable', False))
            m['members'] = out
            disc = s.get('discriminator')
            m['disc'] = None
            if disc is not None:
                if not isinstance(disc, dict) or not isinstance(disc.get('propertyName'), str):
                    c.fail(p + ['discriminator'], 'needs propertyName')
                mapping = []
                for v, ref in (disc.get('mapping') or {}).items():
                    target = self.ref_name(ref, p + ['discriminator', 'mapping', v])
                    idx = [i for i, o in enumerate(out) if o['type'].kind == 'model' and o['type'].model == target]
                    if not idx:
                        c.fail(p + ['discriminator', 'mapping', v], '%s is not a member' % target)
                    mapping.append((str(v), idx[0]))
                m['disc'] = (disc['propertyName'], mapping)
        elif m['kind'] == 'alias':
            t, nullable = self.type_of(m['schema'], p)
            if t.kind == 'model':
                c.fail(p, 'a component that only refers to another is not supported')
            m['type'] = t

    def read_op(self, path, method, op, p):
        c = self.ctx
        if not isinstance(op, dict):
            c.fail(p, 'must be a mapping')
        check_x(c, op, 'operation', p)
        oid = op.get('operationId')
        if not isinstance(oid, str) or not re.fullmatch(r'[A-Z][A-Za-z0-9]*', oid):
            c.fail(p + ['operationId'], 'needs an upper camel operationId')
        tags = op.get('tags')
        if not isinstance(tags, list) or len(tags) != 1 or tags[0] not in self.tag_api:
            c.fail(p + ['tags'], 'needs exactly one tag from the root tag list')
        o = {'id': oid, 'tag': tags[0], 'api': self.tag_api[tags[0]], 'path': path, 'method': method.upper(),
             'where': p}
        placeholders = re.findall(r'\{([^}]+)\}', path)
        params = []
        slots = set()
        for i, prm in enumerate(op.get('parameters') or []):
            pp = p + ['parameters', i]
            check_x(c, prm, 'parameter', pp)
            if not isinstance(prm, dict) or '$ref' in prm:
                c.fail(pp, 'parameters must be written out (no $ref)')
            where = prm.get('in')
            if where not in ('path', 'query', 'header'):
                c.fail(pp + ['in'], 'must be path, query or header')
            wire = prm.get('name')
            if not isinstance(wire, str) or not wire:
                c.fail(pp + ['name'], 'needs a name')
            s = prm.get('schema') or {}
            t, nullable = self.type_of(s, pp + ['schema'])
            if t.kind == 'list':
                if t.elem.kind not in ('scalar', 'model', 'any') or (t.elem.kind == 'model' and self.models[t.elem.model]['kind'] != 'enum'):
                    c.fail(pp + ['schema'], 'list parameters hold scalars or enumerations')
            elif t.kind == 'model':
                if self.models[t.model]['kind'] != 'enum':
                    c.fail(pp + ['schema'], 'parameters refer to enumerations only')
            elif t.kind != 'scalar' or t.scalar == 'binary':
                c.fail(pp + ['schema'], 'unsupported parameter type')
            slot = prm.get('x-param-name') or lower_camel(wire)
            if slot in GO_RESERVED or slot in CPP_KEYWORDS:
                slot += '_'
            if slot in slots:
                c.fail(pp, 'slot name %s repeats; give one an x-param-name' % slot)
            slots.add(slot)
            required = bool(prm.get('required', False))
            if where == 'path':
                if wire not in placeholders:
                    c.fail(pp, 'path parameter %s has no {%s} in the path' % (wire, wire))
                if not required:
                    c.fail(pp + ['required'], 'path parameters are required')
            default = s.get('default')
            params.append({'in': where, 'wire': wire, 'slot': slot, 'type': t, 'required': required,
                           'default': default, 'min': int(s.get('minLength') or 0), 'where': pp})
        for ph in placeholders:
            if not any(x['in'] == 'path' and x['wire'] == ph for x in params):
                c.fail(p, 'the path placeholder {%s} has no path parameter' % ph)
        path_params = sorted([x for x in params if x['in'] == 'path'], key=lambda x: placeholders.index(x['wire']))
        other = [x for x in params if x['in'] != 'path']
        o['ct'] = None
        rb = op.get('requestBody')
        if rb is not None:
            pp = p + ['requestBody']
            check_x(c, rb, 'requestBody', pp)
            content = rb.get('content') or {}
            if len(content) != 1:
                c.fail(pp + ['content'], 'exactly one content type')
            ct, media = next(iter(content.items()))
            s = (media or {}).get('schema') or {}
            if ct == 'application/json':
                t, nullable = self.type_of(s, pp + ['content', ct, 'schema'])
                if t.kind == 'scalar' and t.scalar == 'binary':
                    c.fail(pp, 'binary bodies are uploaded as multipart/form-data')
                slot = rb.get('x-body-name') or (lower_camel(t.model) if t.kind == 'model' else 'body')
                kind = 'body'
                wire = slot
            elif ct == 'multipart/form-data':
                props = s.get('properties') or {}
                if len(props) != 1:
                    c.fail(pp + ['content', ct, 'schema'], 'an upload schema has exactly one property')
                wire, fs = next(iter(props.items()))
                if (fs or {}).get('type') != 'string' or (fs or {}).get('format') != 'binary':
                    c.fail(pp + ['content', ct, 'schema', 'properties', wire], 'must be type: string, format: binary')
                t = TypeRef('scalar', RT + '::FileHandle', scalar='binary')
                slot = rb.get('x-body-name') or lower_camel(wire)
                kind = 'file'
            else:
                c.fail(pp + ['content'], 'unsupported request content type %s' % ct)
            if slot in GO_RESERVED or slot in CPP_KEYWORDS:
                slot += '_'
            if slot in slots:
                c.fail(pp, 'body slot %s collides with a parameter; give x-body-name' % slot)
            o['ct'] = ct
            other.append({'in': kind, 'wire': wire, 'slot': slot, 'type': t, 'required': bool(rb.get('required')),
                          'default': None, 'min': 0, 'where': pp})
        # Required parameters are checked first, each group in declared order
        # (the body after the declared parameters).
        o['params'] = path_params + [x for x in other if x['required']] + [x for x in other if not x['required']]
        # result
        responses = op.get('responses') or {}
        if not responses:
            c.fail(p + ['responses'], 'needs responses')
        o['result'] = None
        o['result_kind'] = 'none'
        accepts = []
        for code in sorted(responses, key=str):
            r = responses[code] or {}
            for ct in (r.get('content') or {}):
                if ct not in accepts:
                    accepts.append(ct)
        for code in sorted((str(k) for k in responses)):
            if not re.fullmatch(r'2\d\d', code):
                continue
            r = responses.get(code) or responses.get(int(code)) or {}
            content = r.get('content') or {}
            if not content:
                continue
            ct, media = next(iter(content.items()))
            rp = p + ['responses', code, 'content', ct, 'schema']
            s = (media or {}).get('schema')
            if s is None:
                o['result_kind'] = 'text'
                o['result'] = 'std::string'
            else:
                t, nullable = self.type_of(s, rp)
                if t.kind == 'scalar' and t.scalar == 'string':
                    o['result_kind'] = 'text'
                    o['result'] = 'std::string'
                elif t.kind == 'scalar' and t.scalar == 'binary':
                    o['result_kind'] = 'file'
                    o['result'] = RT + '::TempFile'
                else:
                    o['result_kind'] = 'json'
                    o['result'] = t.cpp
                    o['result_type'] = t
            break
        o['accept'] = sel_accept(accepts)
        r422 = responses.get('422') or responses.get(422)
        o['v422'] = False
        if r422:
            sch = (((r422.get('content') or {}).get('application/json') or {}).get('schema') or {})
            o['v422'] = sch.get('$ref') == '#/components/schemas/HTTPValidationError'
        return o

    # ---- layout ------------------------------------------------------------

    def plan(self):
        """Groups models into headers (reference cycles share one) and orders them."""
        hard = {}
        soft = {}
        for n, m in self.models.items():
            h, s = set(), set()
            if m['kind'] == 'record':
                for f in m['fields']:
                    (s if f['type'].container() else h).update(f['type'].models())
            elif m['kind'] == 'union':
                for mm in m['members']:
                    (s if mm['type'].container() else h).update(mm['type'].models())
            elif m['kind'] == 'alias':
                s.update(m['type'].models())
            hard[n], soft[n] = h, s
        self.hard = hard
        allg = {n: hard[n] | soft[n] for n in self.models}
        # Tarjan's SCC
        index = {}
        low = {}
        stack = []
        on = set()
        sccs = []
        counter = [0]
        sys.setrecursionlimit(100000)

        def strong(v):
            index[v] = low[v] = counter[0]
            counter[0] += 1
            stack.append(v)
            on.add(v)
            for w in sorted(allg[v]):
                if w not in index:
                    strong(w)
                    low[v] = min(low[v], low[w])
                elif w in on:
                    low[v] = min(low[v], index[w])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                sccs.append(comp)

        for v in sorted(self.models):
            if v not in index:
                strong(v)
        self.group_of = {}
        self.groups = []
        for comp in sccs:
            # order members by hard edges; edges that point forward or to self are boxed
            order = []
            seen = set()
            cs = set(comp)

            def visit(v):
                if v in seen:
                    return
                seen.add(v)
                for w in sorted(hard[v] & cs):
                    visit(w)
                order.append(v)
            for v in sorted(comp):
                visit(v)
            lead = order[0]
            g = {'file': 'model_%s.h' % snake(lead), 'members': order}
            for v in order:
                self.group_of[v] = g
            self.groups.append(g)
        self.pos = {}
        for g in self.groups:
            for i, v in enumerate(g['members']):
                self.pos[v] = (id(g), i)

    def boxed(self, owner, target):
        """True when `owner` must hold `target` through a heap box (a cycle)."""
        a = self.pos[owner]
        b = self.pos[target]
        return a[0] == b[0] and b[1] >= a[1]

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

    def head(self):
        return '// Generated from the %s API document; do not edit.\n' % self.ns

    def storage(self, owner, f):
        """(storage type, mode) of a record field."""
        t = f['type']
        T = t.cpp
        box = t.kind == 'model' and self.boxed(owner, t.model)
        if t.kind == 'any':
            return RT + '::Any', 'any'
        if f['nullable']:
            if f['required'] and t.container():
                return 'std::optional<%s>' % T, 'req_list_nullable'
            if box:
                return '%s::Nullable<%s, %s::Box<%s>>' % (RT, T, RT, T), 'nullable_req' if f['required'] else 'nullable'
            return '%s::Nullable<%s>' % (RT, T), 'nullable_req' if f['required'] else 'nullable'
        if f['required']:
            if t.container():
                return 'std::optional<%s>' % T, 'req_container'
            if box:
                return '%s::Box<%s>' % (RT, T), 'req_boxed'
            return T, 'req'
        if box:
            return '%s::Box<%s>' % (RT, T), 'opt'
        return 'std::optional<%s>' % T, 'opt'

    def accessors(self, owner, f):
        st, mode = self.storage(owner, f)
        T = f['type'].cpp
        F = f['name']
        m = F + '_'
        out = []
        if mode == 'req':
            out += ['const %s& Get%s() const { return %s; }' % (T, F, m),
                    'std::pair<const %s*, bool> Get%sOk() const { return {&%s, true}; }' % (T, F, m),
                    'void Set%s(%s v) { %s = std::move(v); }' % (F, T, m)]
        elif mode in ('req_container', 'req_boxed'):
            out += ['const %s& Get%s() const { return %s::OrZero(%s); }' % (T, F, RT, m),
                    'std::pair<const %s*, bool> Get%sOk() const { return {&%s::OrZero(%s), true}; }' % (T, F, RT, m),
                    'void Set%s(%s v) { %s = std::move(v); }' % (F, T, m)]
        elif mode == 'req_list_nullable':
            out += ['const %s& Get%s() const { return %s::OrZero(%s); }' % (T, F, RT, m),
                    'std::pair<const %s*, bool> Get%sOk() const { return %s::OkOf(%s); }' % (T, F, RT, m),
                    'void Set%s(%s v) { %s = std::move(v); }' % (F, T, m)]
        elif mode == 'nullable_req':
            out += ['const %s& Get%s() const { return %s::OrZero(%s.Get()); }' % (T, F, RT, m),
                    'std::pair<const %s*, bool> Get%sOk() const { return %s::OkOf(%s); }' % (T, F, RT, m),
                    'void Set%s(%s v) { %s.Set(std::move(v)); }' % (F, T, m),
                    'void Set%sNil() { %s.Set(std::nullopt); }' % (F, m)]
        elif mode == 'nullable':
            out += ['const %s& Get%s() const { return %s::OrZero(%s.Get()); }' % (T, F, RT, m),
                    'std::pair<const %s*, bool> Get%sOk() const { return %s::OkOf(%s); }' % (T, F, RT, m),
                    'bool Has%s() const { return %s.IsSet(); }' % (F, m),
                    'void Set%s(%s v) { %s.Set(std::move(v)); }' % (F, T, m),
                    'void Set%sNil() { %s.Set(std::nullopt); }' % (F, m),
                    'void Unset%s() { %s.Unset(); }' % (F, m)]
        elif mode == 'opt':
            out += ['const %s& Get%s() const { return %s::OrZero(%s); }' % (T, F, RT, m),
                    'std::pair<const %s*, bool> Get%sOk() const { return %s::OkOf(%s); }' % (T, F, RT, m),
                    'bool Has%s() const { return %s.has_value(); }' % (F, m),
                    'void Set%s(%s v) { %s = std::move(v); }' % (F, T, m),
                    'void Unset%s() { %s.reset(); }' % (F, m)]
        elif mode == 'any':
            out += ['const %s::Any& Get%s() const { return %s; }' % (RT, F, m),
                    'std::pair<const %s::Any*, bool> Get%sOk() const { return %s::OkOf(%s); }' % (RT, F, RT, m),
                    'bool Has%s() const { return %s.HasValue(); }' % (F, m),
                    'void Set%s(%s::Any v) { %s = std::move(v); }' % (F, RT, m),
                    'void Unset%s() { %s = %s::Any(); }' % (F, m, RT)]
        flags = []
        if f['required']:
            flags.append('%s::kRequired' % RT)
        if mode in ('req', 'req_container', 'req_boxed', 'nullable_req') or (mode == 'any' and f['required']):
            flags.append('%s::kAlways' % RT)
        return st, out, '|'.join(flags) or '0'

    def includes_for(self, names, exclude_group=None):
        files = set()
        for n in names:
            g = self.group_of[n]
            if g is exclude_group:
                continue
            files.add(g['file'])
        return ''.join('#include "clients/%s/%s"\n' % (self.ns, f) for f in sorted(files))

    def emit_group(self, g):
        deps = set()
        for n in g['members']:
            deps |= self.hard[n]
            m = self.models[n]
            if m['kind'] == 'record':
                for f in m['fields']:
                    deps |= f['type'].models()
            elif m['kind'] == 'union':
                for mm in m['members']:
                    deps |= mm['type'].models()
            elif m['kind'] == 'alias':
                deps |= m['type'].models()
        out = [self.head(), '#pragma once\n\n#include <cstdint>\n#include <map>\n#include <optional>\n'
               '#include <string>\n#include <string_view>\n#include <utility>\n#include <variant>\n#include <vector>\n\n'
               '#include "clients/runtime/model.h"\n', self.includes_for(deps, g), '\nnamespace clients::%s {\n\n' % self.ns]
        fwd = [n for n in g['members'] if self.models[n]['kind'] != 'alias']
        if len(g['members']) > 1:
            out += ['class %s;\n' % n for n in fwd]
            out.append('\n')
        self.deferred = []
        if not hasattr(self, 'record_defs'):
            self.record_defs = {}
        for n in g['members']:
            m = self.models[n]
            out.append(getattr(self, 'decl_' + m['kind'])(m))
            if m['kind'] != 'alias':
                out.append('using Nullable%s = %s::Nullable<%s>;\n\n' % (n, RT, n))
        out += self.deferred
        if self.deferred:
            out.append('\n')
        out.append('}  // namespace clients::%s\n' % self.ns)
        self.emit(g['file'], ''.join(out))

    def decl_alias(self, m):
        return 'using %s = %s;\n\n' % (m['name'], m['type'].cpp)

    def decl_record(self, m):
        n = m['name']
        pub, priv = [], []
        # Accessors and the special members are defined once, in the model
        # sources: users of a model then neither parse the bodies nor
        # instantiate the copies of every nested type.
        defs = []
        for f in m['fields']:
            st, acc, _ = self.accessors(n, f)
            for a in acc:
                mm = re.fullmatch(r'(.*?) ((?:Get|Set|Has|Unset)\w*)\((.*?)\)( const)? \{ (.*) \}', a)
                ret, name, args, const, body = mm.groups()
                pub.append('%s %s(%s)%s;' % (ret, name, args, const or ''))
                defs.append('%s %s::%s(%s)%s { %s }\n' % (ret, n, name, args, const or '', body))
            priv.append('%s %s_{};' % (st, f['name']))
        self.record_defs[n] = defs
        out = ['class %s {\n public:\n' % n]
        out.append('  %s();\n  %s(const %s&);\n  %s(%s&&) noexcept;\n  %s& operator=(const %s&);\n'
                   '  %s& operator=(%s&&) noexcept;\n  ~%s();\n' % (n, n, n, n, n, n, n, n, n, n))
        out += ['  %s\n' % a for a in pub]
        out.append('  ::core::Result<nlohmann::json> ToMap() const;\n')
        out.append('  ::core::Result<std::string> MarshalJSON() const { return %s::Marshal(*this); }\n' % RT)
        out.append('  ::core::Status UnmarshalJSON(std::string_view data) { return %s::Unmarshal(*this, data); }\n' % RT)
        out.append('  static const %s::RecordDesc& RecordDescriptor();\n' % RT)
        if m['extra']:
            out.append('  std::map<std::string, %s::Any> AdditionalProperties;\n' % RT)
        if priv:
            out.append('\n private:\n')
            out += ['  %s\n' % p for p in priv]
        out.append('};\n')
        args = []
        for f in m['fields']:
            if f['required']:
                T = f['type'].cpp
                if f['nullable'] and not f['type'].container():
                    T = 'std::optional<%s>' % T
                args.append('%s %s' % (T, 'a_' + lower_camel(f['name'])))
        out.append('%s New%s(%s);\n' % (n, n, ', '.join(args)))
        return ''.join(out)

    def decl_enum(self, m):
        n = m['name']
        out = ['class %s : public %s::EnumBase {\n public:\n' % (n, RT),
               '  using EnumBase::EnumBase;\n',
               '  %s() = default;\n' % n,
               '  static const %s::EnumDesc& EnumDescriptor();\n' % RT,
               '  bool IsValid() const { return %s::EnumAllowed(EnumDescriptor(), value_); }\n' % RT,
               '  std::optional<%s> Ptr() const { return *this; }\n' % n,
               '  ::core::Result<std::string> MarshalJSON() const { return %s::Marshal(*this); }\n' % RT,
               '  ::core::Status UnmarshalJSON(std::string_view data) { return %s::Unmarshal(*this, data); }\n' % RT,
               '};\n',
               'extern const std::vector<%s> Allowed%sEnumValues;\n' % (n, n)]
        for cname, v in self.enum_consts(m):
            out.append('extern const %s %s;\n' % (n, cname))
        if m['from_value']:
            out.append('::core::Result<%s> New%sFromValue(std::string_view v);\n' % (n, n))
        return ''.join(out)

    def enum_consts(self, m):
        seen = set()
        out = []
        for i, v in enumerate(m['values']):
            c = m['name'].upper() + '_' + (re.sub(r'[^0-9A-Za-z]+', '_', v).upper().strip('_') or 'EMPTY')
            if c in seen:
                c += '_%d' % i
            seen.add(c)
            out.append((c, v))
        return out

    def member_storage(self, owner, mm):
        t = mm['type']
        if t.kind == 'model' and self.boxed(owner, t.model):
            return '%s::Box<%s>' % (RT, t.cpp)
        return 'std::optional<%s>' % t.cpp

    def decl_union(self, m):
        n = m['name']
        out = ['class %s {\n public:\n' % n]
        for mm in m['members']:
            out.append('  %s %s;\n' % (self.member_storage(n, mm), mm['name']))
        out.append('  static const %s::UnionDesc& UnionDescriptor();\n' % RT)
        out.append('  ::core::Result<std::string> MarshalJSON() const { return %s::MarshalUnion(*this); }\n' % RT)
        if m['nullable']:
            out.append('  ::core::Status UnmarshalJSON(std::string_view data) {\n'
                       '    if (data.empty()) return ::core::Ok();\n    return %s::Unmarshal(*this, data);\n  }\n' % RT)
        else:
            out.append('  ::core::Status UnmarshalJSON(std::string_view data) { return %s::Unmarshal(*this, data); }\n' % RT)
        var = 'std::variant<std::monostate, %s>' % ', '.join('const %s*' % mm['type'].cpp for mm in m['members'])
        out.append('  // The member that is set (the first in declared order), or none.\n')
        out.append('  %s GetActualInstance() const {\n' % var)
        for i, mm in enumerate(m['members']):
            out.append('    if (%s) return %s(std::in_place_index<%d>, &*%s);\n' % (mm['name'], var, i + 1, mm['name']))
        out.append('    return {};\n  }\n};\n')
        return ''.join(out)

    def emit_model_sources(self):
        names = sorted(self.models)
        chunk = 120
        self.model_chunks = []
        for ci in range(0, max(1, len(names)), chunk):
            part = names[ci:ci + chunk]
            fn = 'models_%d.cc' % (ci // chunk)
            self.model_chunks.append(fn)
            out = [self.head(), '#include <cstddef>\n#include <nlohmann/json.hpp>\n\n']
            out.append(''.join('#include "clients/%s/model_%s.h"\n' % (self.ns, snake(n)) for n in part))
            out.append('\n// Field tables address private members of non-standard-layout classes.\n'
                       '#pragma GCC diagnostic ignored "-Winvalid-offsetof"\n\nnamespace clients::%s {\n\n' % self.ns)
            for n in part:
                m = self.models[n]
                fn_ = getattr(self, 'def_' + m['kind'], None)
                if fn_:
                    out.append(fn_(m))
            out.append('}  // namespace clients::%s\n' % self.ns)
            self.emit(fn, ''.join(out))

    def default_literal(self, f):
        d = f['default']
        t = f['type']
        if d is None:
            return None
        p = f['where'] + ['default']
        if t.kind == 'scalar':
            if t.scalar == 'string' and isinstance(d, str):
                return 'std::string(%s)' % cstr(d)
            if t.scalar == 'bool' and isinstance(d, bool):
                return 'true' if d else 'false'
            if t.scalar in ('int32', 'int64') and isinstance(d, int) and not isinstance(d, bool):
                return '%s(%d)' % (t.cpp, d)
            if t.scalar in ('float', 'double') and isinstance(d, (int, float)) and not isinstance(d, bool):
                return '%s(%r)' % (t.cpp, float(d))
        if t.kind == 'model' and self.models[t.model]['kind'] == 'enum' and isinstance(d, str):
            if d not in self.models[t.model]['values']:
                self.ctx.fail(p, 'default %r is not a value of %s' % (d, t.model))
            return '%s(%s)' % (t.cpp, cstr(d))
        if t.kind == 'list' and d == []:
            return '%s{}' % t.cpp
        if t.kind == 'map' and d == {}:
            return '%s{}' % t.cpp
        self.ctx.fail(p, 'unsupported default %r for this type' % (d,))

    def def_record(self, m):
        n = m['name']
        fields = m['fields']
        out = []
        rows = []
        for f in fields:
            st, _, flags = self.accessors(n, f)
            rows.append('      {%s, %s, offsetof(%s, %s_), &%s::kOps<%s>, %s},\n' %
                        (cstr(f['key']), cstr(f['name']), n, f['name'], RT, st, flags))
        order = sorted(range(len(fields)), key=lambda i: fields[i]['key'].encode('utf-8'))
        own = any(f['required'] for f in fields) or m['extra']
        out.append('const %s::RecordDesc& %s::RecordDescriptor() {\n' % (RT, n))
        if fields:
            out.append('  static constexpr %s::FieldDesc kF[] = {\n%s  };\n' % (RT, ''.join(rows)))
            out.append('  static constexpr uint16_t kS[] = {%s};\n' % ', '.join(str(i) for i in order))
        extra = 'static_cast<int32_t>(offsetof(%s, AdditionalProperties))' % n if m['extra'] else '-1'
        ks = 'nullptr'
        if m['kind_select']:
            kf, vf, un, mapping = m['kind_select']
            u = self.models[un]
            kp = m['where'] + ['x-kind-select', 'mapping']
            if u['kind'] != 'union':
                self.ctx.fail(m['where'] + ['x-kind-select', 'value'], '%s is not a union' % un)
            names = [mm['name'] for mm in u['members']]
            kinds, members = [], []
            for k, v in mapping.items():
                if v not in names:
                    self.ctx.fail(kp + [k], '%s is not a member of %s' % (v, un))
                kinds.append(cstr(str(k)))
                members.append(str(names.index(v)))
            f = fields[vf]
            st, mode = self.storage(n, f)
            slot = ('[](void* o) -> void* { return &static_cast<%s*>(o)->%s_; }' % (n, f['name']) if mode in ('req',)
                    else '[](void* o) -> void* { auto& s = static_cast<%s*>(o)->%s_; if (!s) s.emplace(); return &*s; }'
                    % (n, f['name']))
            out.append('  static constexpr const char* kKinds[] = {%s};\n' % ', '.join(kinds))
            out.append('  static constexpr uint16_t kMembers[] = {%s};\n' % ', '.join(members))
            out.append('  static const %s::KindSelect kKS{%d, %d, &%s::UnionDescriptor(), %s, kKinds, kMembers, %d};\n'
                       % (RT, kf, vf, un, slot, len(kinds)))
            ks = '&kKS'
        out.append('  static constexpr %s::RecordDesc d{%s, %s, %d, %s, %s, %s, %s, %s};\n  return d;\n}\n' %
                   (RT, cstr(n), 'kF' if fields else 'nullptr', len(fields), 'kS' if fields else 'nullptr',
                    'true' if own else 'false', extra, 'true' if m['strict'] else 'false', ks))
        out.append('::core::Result<nlohmann::json> %s::ToMap() const { return %s::RecordToMap(RecordDescriptor(), this); }\n' % (n, RT))
        out.append('%s::%s() = default;\n%s::%s(const %s&) = default;\n%s::%s(%s&&) noexcept = default;\n'
                   '%s& %s::operator=(const %s&) = default;\n%s& %s::operator=(%s&&) noexcept = default;\n'
                   '%s::~%s() = default;\n' % ((n,) * 16))
        out += self.record_defs[n]
        args = []
        body = []
        for f in fields:
            a = 'a_' + lower_camel(f['name'])
            if f['required']:
                T = f['type'].cpp
                if f['nullable'] and not f['type'].container():
                    T = 'std::optional<%s>' % T
                    body.append('  if (%s) m.Set%s(std::move(*%s));\n  else m.Set%sNil();\n' % (a, f['name'], a, f['name']))
                else:
                    body.append('  m.Set%s(std::move(%s));\n' % (f['name'], a))
                args.append('%s %s' % (T, a))
            else:
                lit = self.default_literal(f)
                if lit is not None:
                    body.append('  m.Set%s(%s);\n' % (f['name'], lit))
        out.append('%s New%s(%s) {\n  %s m;\n%s  return m;\n}\n\n' % (n, n, ', '.join(args), n, ''.join(body)))
        return ''.join(out)

    def def_enum(self, m):
        n = m['name']
        vals = ', '.join(cstr(v) for v in m['values'])
        out = ['const %s::EnumDesc& %s::EnumDescriptor() {\n' % (RT, n),
               '  static constexpr const char* kV[] = {%s};\n' % vals,
               '  static constexpr %s::EnumDesc d{%s, kV, %d};\n  return d;\n}\n' % (RT, cstr(n), len(m['values'])),
               'const std::vector<%s> Allowed%sEnumValues = {%s};\n' % (n, n, vals)]
        for cname, v in self.enum_consts(m):
            out.append('const %s %s{%s};\n' % (n, cname, cstr(v)))
        if m['from_value']:
            out.append('::core::Result<%s> New%sFromValue(std::string_view v) {\n'
                       '  auto r = %s::EnumFromValue(%s::EnumDescriptor(), v);\n'
                       '  if (!r) return ::core::Fail(r.error());\n  return %s(std::move(*r));\n}\n' % (n, n, RT, n, n))
        out.append('\n')
        return ''.join(out)

    def def_union(self, m):
        n = m['name']
        rows = ''.join('      {%s, offsetof(%s, %s), &%s::kOps<%s>},\n' %
                       (cstr(mm['name']), n, mm['name'], RT, self.member_storage(n, mm)) for mm in m['members'])
        out = ['const %s::UnionDesc& %s::UnionDescriptor() {\n' % (RT, n),
               '  static constexpr %s::MemberDesc kM[] = {\n%s  };\n' % (RT, rows)]
        if m['disc']:
            prop, mapping = m['disc']
            if mapping:
                out.append('  static constexpr %s::DiscriminatorEntry kD[] = {%s};\n' %
                           (RT, ', '.join('{%s, %d}' % (cstr(v), i) for v, i in mapping)))
            out.append('  static constexpr %s::UnionDesc d{%s, %s, kM, %d, %s, %s, %d, %s};\n' %
                       (RT, cstr(n), 'true' if m['one_of'] else 'false', len(m['members']), cstr(prop),
                        'kD' if mapping else 'nullptr', len(mapping), 'true' if m['nullable'] else 'false'))
        else:
            out.append('  static constexpr %s::UnionDesc d{%s, %s, kM, %d, nullptr, nullptr, 0, %s};\n' %
                       (RT, cstr(n), 'true' if m['one_of'] else 'false', len(m['members']),
                        'true' if m['nullable'] else 'false'))
        out.append('  return d;\n}\n\n')
        return ''.join(out)

    def emit_utils(self):
        ns = self.ns
        keys = [('ContextServerIndex', 'serverIndex'), ('ContextOperationServerIndices', 'serverOperationIndices'),
                ('ContextServerVariables', 'serverVariables'),
                ('ContextOperationServerVariables', 'serverOperationVariables')]
        if self.oauth2:
            keys.insert(0, ('ContextOAuth2', 'token'))
        h = [self.head(), '#pragma once\n\n#include <memory>\n\n#include "clients/runtime/call.h"\n'
             '#include "clients/runtime/config.h"\n#include "clients/runtime/model.h"\n\n'
             'namespace clients::%s {\n\n' % ns,
             'using Configuration = %s::Configuration;\nusing ServerConfiguration = %s::ServerConfiguration;\n'
             'using ServerConfigurations = %s::ServerConfigurations;\nusing ServerVariable = %s::ServerVariable;\n'
             'using GenericOpenAPIError = %s::GenericOpenAPIError;\n\n' % (RT, RT, RT, RT, RT),
             'using NullableBool = %s::Nullable<bool>;\nusing NullableInt32 = %s::Nullable<int32_t>;\n'
             'using NullableInt64 = %s::Nullable<int64_t>;\nusing NullableFloat32 = %s::Nullable<float>;\n'
             'using NullableFloat64 = %s::Nullable<double>;\nusing NullableString = %s::Nullable<std::string>;\n'
             'using NullableTime = %s::Nullable<%s::Time>;\n\n' % (RT, RT, RT, RT, RT, RT, RT, RT)]
        for k, v in keys:
            h.append('extern const %s::ContextKey %s;  // "%s"\n' % (RT, k, v))
        h.append('extern const %s::ClientSpec kClientSpec;\n\n' % RT)
        h.append('// A configuration with the defaults every client shares.\nstd::shared_ptr<Configuration> NewConfiguration();\n\n')
        h.append('}  // namespace clients::%s\n' % ns)
        self.emit('utils.h', ''.join(h))
        self.emit('configuration.h', '#pragma once\n#include "clients/%s/utils.h"\n' % ns)

        has_v = 'HTTPValidationError' in self.models and 'ValidationError' in self.models
        c = [self.head(), '#include "clients/%s/utils.h"\n\n#include <string>\n\n' % ns]
        if has_v:
            c.append('#include "clients/%s/model_http_validation_error.h"\n#include "clients/%s/model_validation_error.h"\n\n' % (ns, ns))
        c.append('namespace clients::%s {\n\n' % ns)
        for k, v in keys:
            c.append('const %s::ContextKey %s{"%s"};\n' % (RT, k, v))
        if has_v:
            c.append('''
// g++ 12 misreports string appends below as overlapping copies.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

// The problems of a validation-error reply as "[{[loc ...] msg type} ...]".
::core::Status DecodeValidation(std::string_view body, bool xml, std::any& model, std::string& detail) {
  std::optional<HTTPValidationError> v;
  auto st = xml ? %(RT)s::DecodeXmlResult<HTTPValidationError>(body, &v)
                : %(RT)s::DecodeResult<HTTPValidationError>(body, &v);
  if (!st) return st;
  HTTPValidationError m = v ? std::move(*v) : HTTPValidationError{};
  detail = "[";
  bool first = true;
  for (const auto& e : m.GetDetail()) {
    if (!first) detail += " ";
    first = false;
    detail += "{[";
    bool f2 = true;
    for (const auto& l : e.GetLoc()) {
      if (!f2) detail += " ";
      f2 = false;
      if (l.Int32) detail += std::to_string(*l.Int32);
      else if (l.String) detail += *l.String;
    }
    detail += "] ";
    detail += e.GetMsg();
    detail += " ";
    detail += e.GetType();
    detail += "}";
  }
  detail += "]";
  model = std::move(m);
  return ::core::Ok();
}

}  // namespace
''' % {'RT': RT})
        kp = dict(keys)
        c.append('\nconst %s::ClientSpec kClientSpec{%s, %s, %s, %s, &ContextServerIndex, &ContextOperationServerIndices,\n'
                 '    &ContextServerVariables, &ContextOperationServerVariables, %s};\n\n' %
                 (RT, cstr(ns), 'true' if self.oauth2 else 'false', 'true' if self.byte_targets else 'false',
                  '&ContextOAuth2' if 'ContextOAuth2' in kp else 'nullptr', '&DecodeValidation' if has_v else 'nullptr'))
        c.append('std::shared_ptr<Configuration> NewConfiguration() {\n  auto cfg = std::make_shared<Configuration>();\n'
                 '  cfg->spec = &kClientSpec;\n  return cfg;\n}\n\n}  // namespace clients::%s\n' % ns)
        self.emit('utils.cc', ''.join(c))

    def builder_name(self, o):
        return ('Api' if self.prefix == 'api' else o['api']) + o['id'] + 'Request'

    def setter_name(self, slot):
        return slot[0].upper() + slot[1:]

    def result_type(self, o):
        return o['result'] if o['result'] else RT + '::Empty'

    def emit_apis(self):
        ns = self.ns
        self.api_chunks = []
        by_tag = {t: [] for t in self.tags}
        for o in self.ops:
            by_tag[o['tag']].append(o)
        self.by_tag = by_tag
        for t in self.tags:
            ops = sorted(by_tag[t], key=lambda o: o['id'])
            api = self.tag_api[t]
            svc = api + 'Service'
            holder = api if self.holds == 'interface' else svc
            used = set()
            for o in ops:
                for p in o['params']:
                    used |= p['type'].models()
                if o.get('result_type'):
                    used |= o['result_type'].models()
            h = [self.head(), '#pragma once\n\n#include <memory>\n#include <optional>\n#include <string>\n#include <vector>\n\n'
                 '#include "clients/%s/utils.h"\n#include "clients/runtime/call.h"\n#include "internal/core/context.h"\n' % ns,
                 self.includes_for(used), '\nnamespace clients::%s {\n\n' % ns]
            if self.holds == 'interface':
                h.append('class %s;\n' % api)
            h.append('class %s;\n\n' % svc)
            for o in ops:
                b = self.builder_name(o)
                R = self.result_type(o)
                h.append('class %s {\n public:\n' % b)
                pp = [p for p in o['params'] if p['in'] == 'path']
                args = ', '.join(['::core::Context ctx', 'std::shared_ptr<%s%s> service' % (self.Q, holder)] +
                                 ['%s a_%s' % (p['type'].cpp, p['slot']) for p in pp])
                init = ', '.join(['ctx(std::move(ctx))', 'ApiService(std::move(service))'] +
                                 ['%s(std::move(a_%s))' % (p['slot'], p['slot']) for p in pp])
                h.append('  %s(%s) : %s {}\n' % (b, args, init))
                for p in o['params']:
                    if p['in'] == 'path':
                        continue
                    T = p['type'].cpp
                    h.append('  %s %s(%s v) const {\n    auto c = *this;\n    c.%s = std::move(v);\n    return c;\n  }\n' %
                             (b, self.setter_name(p['slot']), T, p['slot']))
                h.append('  ::core::Result<%s::ApiResponse<%s>> Execute() const;\n\n' % (RT, R))
                h.append('  ::core::Context ctx;\n  std::shared_ptr<%s%s> ApiService;\n' % (self.Q, holder))
                for p in o['params']:
                    if p['in'] == 'path':
                        h.append('  %s %s;\n' % (p['type'].cpp, p['slot']))
                    else:
                        h.append('  std::optional<%s> %s;\n' % (p['type'].cpp, p['slot']))
                h.append('};\n\n')

            def sigs(o):
                b = self.builder_name(o)
                R = self.result_type(o)
                pp = [p for p in o['params'] if p['in'] == 'path']
                args = ', '.join(['::core::Context ctx'] + ['%s %s' % (p['type'].cpp, p['slot']) for p in pp])
                return [('%s %s(%s)' % (b, o['id'], args), o['id']),
                        ('::core::Result<%s::ApiResponse<%s>> %sExecute(const %s& r)' % (RT, R, o['id'], b),
                         o['id'] + 'Execute')]
            allsigs = sorted([s for o in ops for s in sigs(o)], key=lambda s: s[1].encode())
            if self.holds == 'interface':
                h.append('class %s {\n public:\n  virtual ~%s() = default;\n' % (api, api))
                for s, _ in allsigs:
                    h.append('  virtual %s = 0;\n' % s)
                h.append('};\n\n')
                h.append('class %s final : public %s, public std::enable_shared_from_this<%s> {\n public:\n' % (svc, api, svc))
                h.append('  explicit %s(std::shared_ptr<Configuration> cfg) : cfg_(std::move(cfg)) {}\n' % svc)
                for s, _ in allsigs:
                    h.append('  %s override;\n' % s)
            else:
                h.append('class %s final : public std::enable_shared_from_this<%s> {\n public:\n' % (svc, svc))
                h.append('  explicit %s(std::shared_ptr<Configuration> cfg) : cfg_(std::move(cfg)) {}\n' % svc)
                for s, _ in allsigs:
                    h.append('  %s;\n' % s)
            h.append('\n private:\n  std::shared_ptr<Configuration> cfg_;\n};\n\n}  // namespace clients::%s\n' % ns)
            self.emit('api_%s.h' % snake(api), ''.join(h))

        # sources, a few tags per unit
        chunk_ops = 60
        units, cur, n = [], [], 0
        for t in self.tags:
            cur.append(t)
            n += len(by_tag[t])
            if n >= chunk_ops:
                units.append(cur)
                cur, n = [], 0
        if cur:
            units.append(cur)
        for ui, tags in enumerate(units):
            fn = 'api_%d.cc' % ui
            self.api_chunks.append(fn)
            out = [self.head()] + ['#include "clients/%s/api_%s.h"\n' % (ns, snake(self.tag_api[t])) for t in tags]
            out.append('\nnamespace clients::%s {\nnamespace {\n\nusing %s::ParamIn;\n\n' % (ns, RT))
            for t in tags:
                for o in sorted(by_tag[t], key=lambda o: o['id']):
                    out.append(self.op_table(o))
            out.append('}  // namespace\n\n')
            for t in tags:
                for o in sorted(by_tag[t], key=lambda o: o['id']):
                    out.append(self.op_defs(o))
            out.append('}  // namespace clients::%s\n' % ns)
            self.emit(fn, ''.join(out))

    def op_table(self, o):
        key = o['api'] + 'Service.' + o['id']
        tag = o['api'] + '_' + o['id']
        rows = []
        for p in o['params']:
            d = p['default']
            dt = 'nullptr'
            if d is not None and p['in'] == 'query' and p['type'].kind != 'list':
                if isinstance(d, bool):
                    dt = cstr('true' if d else 'false')
                elif isinstance(d, float) and p['type'].kind == 'scalar' and p['type'].scalar in ('float', 'double'):
                    dt = cstr(go_float_param(d))
                else:
                    dt = cstr(str(d))
            where = {'path': 'Path', 'query': 'Query', 'header': 'Header', 'body': 'Body', 'file': 'File'}[p['in']]
            rows.append('    {%s, %s, ParamIn::%s, %s, %s, %d},\n' %
                        (cstr(p['slot']), cstr(p['wire']), where, 'true' if p['required'] else 'false', dt, p['min']))
        out = []
        if rows:
            out.append('constexpr %s::ParamSpec kP_%s[] = {\n%s};\n' % (RT, tag, ''.join(rows)))
        out.append('constexpr %s::OpSpec kOp_%s{%s, %s, %s, %s, %d, %s, %s, %s};\n\n' %
                   (RT, tag, cstr(o['method']), cstr(o['path']), cstr(key), 'kP_' + tag if rows else 'nullptr',
                    len(rows), cstr(o['ct']) if o['ct'] else 'nullptr', cstr(o['accept']) if o['accept'] else 'nullptr',
                    'true' if o['v422'] else 'false'))
        return ''.join(out)

    def op_defs(self, o):
        api = o['api']
        svc = api + 'Service'
        b = self.builder_name(o)
        R = self.result_type(o)
        tag = api + '_' + o['id']
        pp = [p for p in o['params'] if p['in'] == 'path']
        args = ', '.join(['::core::Context ctx'] + ['%s %s' % (p['type'].cpp, p['slot']) for p in pp])
        fw = ', '.join(['std::move(ctx)', 'shared_from_this()'] + ['std::move(%s)' % p['slot'] for p in pp])
        out = ['%s %s::%s(%s) { return %s(%s); }\n' % (b, svc, o['id'], args, b, fw)]
        calls = []
        for p in o['params']:
            if p['in'] == 'path':
                calls.append('.Path(r.%s)' % p['slot'])
            elif p['in'] in ('query', 'header'):
                calls.append('.Arg(r.%s)' % p['slot'])
            elif p['in'] == 'body':
                calls.append('.Body(r.%s)' % p['slot'])
            else:
                calls.append('.File(r.%s)' % p['slot'])
        out.append('::core::Result<%s::ApiResponse<%s>> %s::%sExecute(const %s& r) {\n' % (RT, R, svc, o['id'], b))
        out.append('  %s::Call c(r.ctx);\n' % RT)
        if calls:
            out.append('  c%s;\n' % ''.join(calls))
        out.append('  return %s::Execute<%s>(*cfg_, kOp_%s, c);\n}\n' % (RT, R, tag))
        out.append('::core::Result<%s::ApiResponse<%s>> %s::Execute() const { return ApiService->%sExecute(*this); }\n\n' %
                   (RT, R, b, o['id']))
        return ''.join(out)

    def emit_client(self):
        ns = self.ns
        h = [self.head(), '#pragma once\n\n#include <memory>\n\n#include "clients/%s/utils.h"\n' % ns]
        h += ['#include "clients/%s/api_%s.h"\n' % (ns, snake(self.tag_api[t])) for t in self.tags]
        h.append('\nnamespace clients::%s {\n\nclass APIClient {\n public:\n' % ns)
        h.append('  explicit APIClient(std::shared_ptr<Configuration> cfg);\n')
        h.append('  std::shared_ptr<Configuration> GetConfig() const { return cfg_; }\n\n')
        for t in self.tags:
            api = self.tag_api[t]
            holder = api if self.holds == 'interface' else api + 'Service'
            h.append('  std::shared_ptr<%s%s> %s;\n' % (self.Q, holder, api))
        h.append('\n private:\n  std::shared_ptr<Configuration> cfg_;\n};\n\n')
        h.append('// Gives a configuration without an HTTP client the shared default one.\n'
                 'std::shared_ptr<APIClient> NewAPIClient(std::shared_ptr<Configuration> cfg);\n\n}  // namespace clients::%s\n' % ns)
        self.emit('client.h', ''.join(h))
        c = [self.head(), '#include "clients/%s/client.h"\n\n#include "internal/httpx/httpx.h"\n\nnamespace clients::%s {\n\n' % (ns, ns)]
        init = ''.join('  %s = std::make_shared<%sService>(cfg_);\n' % (self.tag_api[t], self.tag_api[t]) for t in self.tags)
        c.append('APIClient::APIClient(std::shared_ptr<Configuration> cfg) : cfg_(std::move(cfg)) {\n%s}\n\n' % init)
        c.append('std::shared_ptr<APIClient> NewAPIClient(std::shared_ptr<Configuration> cfg) {\n'
                 '  if (!cfg->HTTPClient) cfg->HTTPClient = ::httpx::DefaultClient();\n'
                 '  if (cfg->spec == nullptr) cfg->spec = &kClientSpec;\n'
                 '  return std::make_shared<APIClient>(std::move(cfg));\n}\n\n}  // namespace clients::%s\n' % ns)
        self.emit('client.cc', ''.join(c))

    def sources(self):
        return self.model_chunks + self.api_chunks + ['utils.cc', 'client.cc']


def sel_accept(types):
    if not types:
        return None
    for t in types:
        if t.lower() == 'application/json':
            return 'application/json'
    return ','.join(types)


def go_float_param(v):
    """Shortest 32-bit text with exponent form below 1e-4 and from 1e6."""
    import struct
    f = struct.unpack('f', struct.pack('f', float(v)))[0]
    for prec in range(1, 10):
        e = '%.*e' % (prec - 1, f)
        if struct.unpack('f', struct.pack('f', float(e)))[0] == f:
            break
    mant, _, exp = e.partition('e')
    if '.' in mant:
        mant = mant.rstrip('0').rstrip('.')
    x = int(exp)
    if x < -4 or x >= 6:
        return '%se%s%02d' % (mant, '-' if x < 0 else '+', abs(x))
    digits = mant.replace('.', '').replace('-', '')
    neg = '-' if f < 0 else ''
    if x < 0:
        return neg + '0.' + '0' * (-x - 1) + digits
    if x + 1 >= len(digits):
        return neg + digits + '0' * (x + 1 - len(digits))
    return neg + digits[:x + 1] + '.' + digits[x + 1:]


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
