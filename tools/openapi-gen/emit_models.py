"""Emits the model headers and the model sources."""
import re

from common import *  # noqa: F401,F403


class ModelEmitter:
    def head(self):
        return '// Generated from the %s API document; do not edit.\n' % self.ns

    def storage(self, owner, f):
        """(storage type, mode) of a record field."""
        t = f['type']
        T = t.cpp
        # Records and unions that may be absent sit on the heap: an absent one
        # then costs a pointer, not its whole layout, in every element of a
        # long list (a project page holds thousands of mostly empty ones).
        box = t.kind == 'model' and (self.boxed(owner, t.model) or (
            self.models[t.model]['kind'] in ('record', 'union') and (f['nullable'] or not f['required'])))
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
        if mode in ('req', 'req_container', 'req_boxed', 'nullable_req') or (mode == 'any' and f['required']) or \
                (mode == 'req_list_nullable' and self.own_output):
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
            if m['kind'] != 'alias' or m.get('twin_of'):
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
        # One-line accessors live in the class: only what a user calls is ever
        # compiled. Accessors of a field whose type belongs to the same
        # reference cycle need that type complete, so they are defined in the
        # model sources instead.
        group = set(self.group_of[n]['members'])
        defs = []
        for f in m['fields']:
            st, acc, _ = self.accessors(n, f)
            inline = not (f['type'].models() & group)
            for a in acc:
                if inline:
                    pub.append(a)
                    continue
                mm = re.fullmatch(r'(.*?) ((?:Get|Set|Has|Unset)\w*)\((.*?)\)( const)? \{ (.*) \}', a)
                ret, name, args, const, body = mm.groups()
                pub.append('%s %s(%s)%s;' % (ret, name, args, const or ''))
                defs.append('%s %s::%s(%s)%s { %s }\n' % (ret, n, name, args, const or '', body))
            # A member whose type holds a record of the same cycle (a Box, or
            # a list of such records) names a type that is incomplete here; a
            # "{}" initializer would make clang build its constructor now.
            # Such members are class types, so leaving it off constructs them
            # the same way, in the out-of-line constructor.
            priv.append('%s %s_%s;' % (st, f['name'], '' if not inline else '{}'))
        self.record_defs[n] = defs
        out = ['class %s {\n public:\n' % n]
        out.append('  %s();\n  %s(const %s&);\n  %s(%s&&) noexcept;\n  %s& operator=(const %s&);\n'
                   '  %s& operator=(%s&&) noexcept;\n  ~%s();\n' % (n, n, n, n, n, n, n, n, n, n))
        out += ['  %s\n' % a for a in pub]
        out.append('  ::core::Result<nlohmann::json> ToMap() const;\n')
        # Defined in the model sources: the codec templates behind them are
        # then instantiated once, not in every file that includes the model.
        out.append('  ::core::Result<std::string> MarshalJSON() const;\n')
        out.append('  ::core::Status UnmarshalJSON(std::string_view data);\n')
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
               '  ::core::Result<std::string> MarshalJSON() const;\n',
               '  ::core::Status UnmarshalJSON(std::string_view data);\n',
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
        out.append('  ::core::Result<std::string> MarshalJSON() const;\n')
        out.append('  ::core::Status UnmarshalJSON(std::string_view data);\n')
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
        out.append(self.codec_defs(n, '%s::Marshal(*this)' % RT))
        # Copies and moves go field by field through the table: one shared
        # routine per stored type instead of a member-wise copy per record.
        out.append('%(n)s::%(n)s() = default;\n'
                   '%(n)s::%(n)s(const %(n)s& o) : %(n)s() { %(rt)s::CopyRecord(RecordDescriptor(), this, &o); }\n'
                   '%(n)s::%(n)s(%(n)s&& o) noexcept { %(rt)s::MoveRecord(RecordDescriptor(), this, &o); }\n'
                   '%(n)s& %(n)s::operator=(const %(n)s& o) {\n  %(rt)s::CopyRecord(RecordDescriptor(), this, &o);\n  return *this;\n}\n'
                   '%(n)s& %(n)s::operator=(%(n)s&& o) noexcept {\n  %(rt)s::MoveRecord(RecordDescriptor(), this, &o);\n  return *this;\n}\n'
                   '%(n)s::~%(n)s() = default;\n' % {'n': n, 'rt': RT})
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
               self.codec_defs(n, '%s::Marshal(*this)' % RT),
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
            out.append('  static constexpr %s::UnionDesc d{%s, %s, kM, %d, %s, %s, %d, %s, %s, %d, %s, %s%s};\n' %
                       (RT, cstr(n), 'true' if m['one_of'] else 'false', len(m['members']), cstr(prop),
                        'kD' if mapping else 'nullptr', len(mapping), 'true' if m['nullable'] else 'false',
                        'true' if m['kind_fallback'] else 'false', m['fallback'], 'true' if m['select'] else 'false',
                        'true' if m['nullable'] and self.own_output else 'false', ', true' if m['exact'] else ''))
        else:
            out.append('  static constexpr %s::UnionDesc d{%s, %s, kM, %d, nullptr, nullptr, 0, %s, false, -1, false, %s%s};\n' %
                       (RT, cstr(n), 'true' if m['one_of'] else 'false', len(m['members']),
                        'true' if m['nullable'] else 'false', 'true' if m['nullable'] and self.own_output else 'false',
                        ', true' if m['exact'] else ''))
        out.append('  return d;\n}\n')
        out.append(self.codec_defs(n, '%s::MarshalUnion(*this)' % RT,
                                   '  if (data.empty()) return ::core::Ok();\n' if m['nullable'] else ''))
        out.append('\n')
        return ''.join(out)

    def codec_defs(self, n, marshal, guard=''):
        return ('::core::Result<std::string> %s::MarshalJSON() const { return %s; }\n'
                '::core::Status %s::UnmarshalJSON(std::string_view data) {\n%s  return %s::Unmarshal(*this, data);\n}\n'
                % (n, marshal, n, guard, RT))
