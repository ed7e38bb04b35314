"""Reads one OpenAPI document and validates it into models and operations."""
import re

import yaml

from common import *  # noqa: F401,F403
from common import Ctx, DocError, check_x, sel_accept


class Loader:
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
        self.byte_targets = bool(cl.get('byte-targets', False))
        # Required nullable lists holding no list are written as null and
        # {}-unions holding no member as {}, so every model reads back what
        # it writes.
        self.own_output = bool(cl.get('reads-own-output', False))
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
        for m in self.models.values():
            if m['kind'] == 'alias' and m.get('twin_of'):
                if self.models[m['twin_of']]['kind'] == 'alias':
                    c.fail(m['where'], 'a twin refers to a record, union or enumeration, not to another twin')
        done = set()
        for m in self.models.values():
            if m['kind'] == 'union':
                self.resolve_select(m, done, [])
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
                o = self.read_op(path, method, op, ['paths', path, method])
                self.ops.append(o)
                self.ops += self.read_twins(o, op, ['paths', path, method, 'x-twins'])
        seen = {}
        for o in self.ops:
            k = (o['tag'], o['id'])
            if k in seen:
                c.fail(o['where'], 'operationId %s repeats in tag %s (also at %s)' % (o['id'], o['tag'], seen[k]))
            seen[k] = '/'.join(str(w) for w in o['where'])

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
            # Texts the service takes in requests that this client sends as
            # they are but never reads back: not values of the enumeration.
            sent = s.get('x-sent-only')
            if sent is not None:
                if not isinstance(sent, list) or not sent or not all(v in vals for v in sent):
                    c.fail(p + ['x-sent-only'], 'lists texts of the enum')
                vals = [v for v in vals if v not in sent]
                if not vals:
                    c.fail(p + ['x-sent-only'], 'leaves the enumeration no value')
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
        unchecked = self.unchecked(s, p)
        for k in s:
            if k == 'enum' and 'enum' in unchecked:
                continue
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

    def unchecked(self, s, p):
        """x-unchecked: the keywords of a property (its inline `enum` of texts,
        its entry in the record's `required`) that state the service's
        contract but that this client does not enforce on read: a union
        chosen by the key also takes bodies without it or with other texts."""
        u = s.get('x-unchecked')
        if u is None:
            return set()
        c = self.ctx
        if not isinstance(u, list) or not u or set(u) - {'enum', 'required'}:
            c.fail(p + ['x-unchecked'], 'lists enum and/or required')
        if 'enum' in u:
            vals = s.get('enum')
            if s.get('type') != 'string' or not isinstance(vals, list) or not vals or \
                    not all(isinstance(v, str) for v in vals):
                c.fail(p + ['enum'], 'an unchecked enum is a non-empty list of texts on type: string')
        elif 'enum' in s:
            c.fail(p + ['enum'], 'inline enumerations are not supported; define one under components/schemas and $ref it')
        return set(u)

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
                required = key in req and 'required' not in self.unchecked(ps or {}, pp)
                if key not in req and 'required' in self.unchecked(ps or {}, pp):
                    c.fail(pp + ['x-unchecked'], '%s is not in required' % key)
                fields.append({'key': key, 'name': fname, 'type': t, 'nullable': nullable,
                               'required': required, 'default': (ps or {}).get('default'), 'where': pp})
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
            m['fallback'] = -1
            m['select'] = False
            if disc is not None and 'x-select-by' in s and s.get('x-kind-fallback'):
                c.fail(p, 'x-kind-fallback and x-select-by exclude each other')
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
            # Trying every member, a record member takes the body only when it
            # names every key of it, though the record alone ignores keys it
            # does not name.
            m['exact'] = bool(s.get('x-exact-members', False))
            m['kind_fallback'] = bool(s.get('x-kind-fallback', False))
            if m['kind_fallback'] and not (m['disc'] and m['disc'][1]):
                c.fail(p + ['x-kind-fallback'], 'needs a discriminator with a mapping')
        elif m['kind'] == 'alias':
            t, nullable = self.type_of(m['schema'], p)
            if t.kind == 'model':
                # A twin: the same model under a second name.
                if set(m['schema']) - {'$ref', 'description'}:
                    c.fail(p, 'a component that refers to another holds only the $ref')
                m['twin_of'] = t.model
            m['type'] = t

    def read_twins(self, o, op, p):
        """An operation the service also serves under a numbered second name:
        the same request under its own operation key, with its own builder
        named after the operation and _0."""
        twins = op.get('x-twins')
        if twins is None:
            return []
        if not isinstance(twins, list) or len(twins) != 1:
            self.ctx.fail(p, 'must list exactly one twin')
        tid = twins[0]
        if not isinstance(tid, str) or not re.fullmatch(re.escape(o['id']) + r'_[1-9][0-9]*', tid):
            self.ctx.fail(p + [0], 'a twin is named after its operation, "_" and a number')
        return [dict(o, id=tid, builder_id=o['id'] + '_0', where=p + [0])]

    def resolve_select(self, m, done, stack):
        """x-select-by: {key, mapping: {text: member}, delegate: member, otherwise: member} or {like: union}."""
        c = self.ctx
        if m['name'] in done:
            return
        s = m['schema'].get('x-select-by')
        if s is None:
            done.add(m['name'])
            return
        p = m['where'] + ['x-select-by']
        if m['name'] in stack:
            c.fail(p, 'x-select-by refers back to itself')
        stack = stack + [m['name']]
        names = [mm['name'] for mm in m['members']]
        if not isinstance(s, dict) or not s or set(s) - {'key', 'mapping', 'delegate', 'otherwise', 'like'}:
            c.fail(p, 'takes key, mapping, delegate and otherwise, or like')

        def member(v, where):
            if v not in names:
                c.fail(p + [where], '%r is not a member' % (v,))
            return names.index(v)

        def other(v, where):
            o = self.models.get(v) if isinstance(v, str) else None
            if o is None or o['kind'] != 'union' or o['schema'].get('x-select-by') is None:
                c.fail(p + [where], '%r is not a union chosen by a key' % (v,))
            self.resolve_select(o, done, stack)
            return o

        mapping = []
        if 'like' in s:
            if set(s) != {'like'}:
                c.fail(p, 'like stands alone')
            o = other(s['like'], 'like')
            if len(o['members']) != len(m['members']):
                c.fail(p + ['like'], '%s has another number of members' % s['like'])
            key = o['disc'][0]
            mapping = list(o['disc'][1])
            fallback = o['fallback']
        else:
            key = s.get('key')
            if not isinstance(key, str) or not key:
                c.fail(p + ['key'], 'names the property that tells the member')
            mp = s.get('mapping') or {}
            if not isinstance(mp, dict):
                c.fail(p + ['mapping'], 'maps texts to member names')
            for v, mem in mp.items():
                mapping.append((str(v), member(mem, 'mapping')))
            if 'delegate' in s:
                i = member(s['delegate'], 'delegate')
                t = m['members'][i]['type']
                o = other(t.model if t.kind == 'model' else None, 'delegate')
                if o['disc'][0] != key:
                    c.fail(p + ['delegate'], '%s is chosen by another key' % t.model)
                mapping += [(v, i) for v, _ in o['disc'][1]]
            fallback = member(s['otherwise'], 'otherwise') if 'otherwise' in s else -1
            if not mapping:
                c.fail(p, 'maps no text to a member')
        seen = set()
        for v, _ in mapping:
            if v in seen:
                c.fail(p, 'the text %r is mapped twice' % v)
            seen.add(v)
        disc = m['schema'].get('discriminator')
        if disc is not None:
            # The discriminator tells other tools what x-select-by decides.
            dp = m['where'] + ['discriminator']
            if disc.get('propertyName') != key:
                c.fail(dp + ['propertyName'], 'must be %s, the key x-select-by reads' % key)
            if sorted(m['disc'][1] or []) != sorted(mapping):
                c.fail(dp + ['mapping'], 'must map the texts x-select-by maps, to the same members')
        m['disc'] = (key, mapping)
        m['fallback'] = fallback
        m['select'] = True
        done.add(m['name'])

    def param_model(self, name):
        """An enumeration, or a union whose members are all scalars or
        enumerations (sent as the text of the member it holds)."""
        m = self.models[name]
        if m['kind'] == 'enum':
            return True
        if m['kind'] != 'union':
            return False
        return all((t.kind == 'scalar' and t.scalar != 'binary') or
                   (t.kind == 'model' and self.models[t.model]['kind'] == 'enum')
                   for t in (mm['type'] for mm in m['members']))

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
                if t.elem.kind not in ('scalar', 'model', 'any') or (t.elem.kind == 'model' and not self.param_model(t.elem.model)):
                    c.fail(pp + ['schema'], 'list parameters hold scalars, enumerations or unions of those')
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
        # What a 2xx reply that does not decode may still mean (the request
        # took effect), and the key of the reply that names what it made.
        o['note'] = None
        df = op.get('x-decode-failure')
        if df is not None:
            if (not isinstance(df, dict) or set(df) - {'note', 'id'} or not isinstance(df.get('note'), str)
                    or not df['note'] or not isinstance(df.get('id', ''), str)):
                c.fail(p + ['x-decode-failure'], 'must be {note: <text>, id: <key of the reply>}')
            o['note'] = (df['note'], df.get('id') or None)
        # Other error bodies declared by status: decoded into the error's model.
        o['errors'] = []
        for code in sorted((str(k) for k in responses)):
            if not re.fullmatch(r'[345]\d\d', code) or code == '422':
                continue
            r = responses.get(code) or responses.get(int(code)) or {}
            sch = (((r.get('content') or {}).get('application/json') or {}).get('schema') or {})
            if '$ref' in sch:
                name = self.ref_name(sch['$ref'], p + ['responses', code, 'content', 'application/json', 'schema', '$ref'])
                if self.models[name]['kind'] != 'record':
                    c.fail(p + ['responses', code], 'an error body must be a record')
                o['errors'].append((int(code), name))
        o['xml'] = any(re.search(r'(application|text)/([^;]+\+)?xml', t.lower()) for t in accepts)
        r422 = responses.get('422') or responses.get(422)
        o['v422'] = False
        if r422:
            sch = (((r422.get('content') or {}).get('application/json') or {}).get('schema') or {})
            o['v422'] = sch.get('$ref') == '#/components/schemas/HTTPValidationError'
        return o
