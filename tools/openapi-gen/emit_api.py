"""Emits the shared helpers, the per-tag API classes and the client."""
from common import *  # noqa: F401,F403
from common import go_float_param


class ApiEmitter:
    def emit_utils(self):
        ns = self.ns
        keys = [('ContextServerIndex', 'serverIndex'), ('ContextOperationServerIndices', 'serverOperationIndices'),
                ('ContextServerVariables', 'serverVariables'),
                ('ContextOperationServerVariables', 'serverOperationVariables')]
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
        c.append('\nconst %s::ClientSpec kClientSpec{%s, %s, &ContextServerIndex, &ContextOperationServerIndices,\n'
                 '    &ContextServerVariables, &ContextOperationServerVariables, %s};\n\n' %
                 (RT, cstr(ns), 'true' if self.byte_targets else 'false', '&DecodeValidation' if has_v else 'nullptr'))
        c.append('std::shared_ptr<Configuration> NewConfiguration() {\n  auto cfg = std::make_shared<Configuration>();\n'
                 '  cfg->spec = &kClientSpec;\n  return cfg;\n}\n\n}  // namespace clients::%s\n' % ns)
        self.emit('utils.cc', ''.join(c))

    def builder_name(self, o):
        return ('Api' if self.prefix == 'api' else o['api']) + o.get('builder_id', o['id']) + 'Request'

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
                h.append('  // The JSON reply\'s list under `key` is checked but left unbuilt (ApiResponse::List).\n'
                         '  %s ViewList(const char* key) const {\n    auto c = *this;\n    c.view_list = key;\n'
                         '    return c;\n  }\n' % b)
                h.append('  ::core::Result<%s::ApiResponse<%s>> Execute() const;\n\n' % (RT, R))
                h.append('  ::core::Context ctx;\n  std::shared_ptr<%s%s> ApiService;\n  const char* view_list = nullptr;\n' % (self.Q, holder))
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
            out = [self.head(), '#include "clients/%s/client_fwd.h"\n' % ns] + [
                '#include "clients/%s/api_%s.h"\n' % (ns, snake(self.tag_api[t])) for t in tags]
            errs = sorted({name for t in tags for o in by_tag[t] for _, name in o['errors']})
            out.append(self.includes_for(errs))
            out.append('\nnamespace clients::%s {\nnamespace {\n\nusing %s::ParamIn;\n\n' % (ns, RT))
            for t in tags:
                for o in sorted(by_tag[t], key=lambda o: o['id']):
                    out.append(self.op_table(o))
            out.append('}  // namespace\n\n')
            for t in tags:
                api = self.tag_api[t]
                holder = api if self.holds == 'interface' else api + 'Service'
                out.append('std::shared_ptr<%s> internal::Make%s(std::shared_ptr<Configuration> cfg) {\n'
                           '  return std::make_shared<%sService>(std::move(cfg));\n}\n\n' % (holder, api, api))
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
        errs = ', nullptr, 0'
        if o['errors']:
            out.append('constexpr %s::ErrorModel kE_%s[] = {%s};\n' % (RT, tag, ', '.join(
                '{%d, &%s::DecodeErrorModel<%s%s>}' % (code, RT, self.Q, name) for code, name in o['errors'])))
            errs = ', kE_%s, %d' % (tag, len(o['errors']))
        note = ''
        if o.get('note'):
            note = ', %s, %s' % (cstr(o['note'][0]), cstr(o['note'][1]) if o['note'][1] else 'nullptr')
        out.append('constexpr %s::OpSpec kOp_%s{%s, %s, %s, %s, %d, %s, %s, %s%s, %s%s};\n\n' %
                   (RT, tag, cstr(o['method']), cstr(o['path']), cstr(key), 'kP_' + tag if rows else 'nullptr',
                    len(rows), cstr(o['ct']) if o['ct'] else 'nullptr', cstr(o['accept']) if o['accept'] else 'nullptr',
                    'true' if o['v422'] else 'false', errs, 'true' if o['xml'] else 'false', note))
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
        calls.append('.ViewList(r.view_list)')
        out.append('  c%s;\n' % ''.join(calls))
        out.append('  return %s::Execute<%s>(*cfg_, kOp_%s, c);\n}\n' % (RT, R, tag))
        out.append('::core::Result<%s::ApiResponse<%s>> %s::Execute() const { return ApiService->%sExecute(*this); }\n\n' %
                   (RT, R, b, o['id']))
        return ''.join(out)

    def emit_client(self):
        ns = self.ns
        holders = []
        for t in self.tags:
            api = self.tag_api[t]
            holders.append((api, api if self.holds == 'interface' else api + 'Service'))
        # The light header: the client and its tag fields over forward
        # declarations, so a file that uses one tag includes that tag's header
        # and this one instead of every tag and model.
        h = [self.head(), '#pragma once\n\n#include <memory>\n\n#include "clients/runtime/config.h"\n',
             '\nnamespace clients::%s {\n\nusing Configuration = %s::Configuration;\n' % (ns, RT),
             'std::shared_ptr<Configuration> NewConfiguration();\n\n']
        for api, holder in holders:
            h.append('class %s;\n' % holder)
        h.append('\nnamespace internal {\n')
        for api, holder in holders:
            h.append('std::shared_ptr<%s> Make%s(std::shared_ptr<Configuration> cfg);\n' % (holder, api))
        h.append('}  // namespace internal\n\nclass APIClient {\n public:\n')
        h.append('  explicit APIClient(std::shared_ptr<Configuration> cfg);\n')
        h.append('  std::shared_ptr<Configuration> GetConfig() const { return cfg_; }\n\n')
        for api, holder in holders:
            h.append('  std::shared_ptr<%s%s> %s;\n' % (self.Q, holder, api))
        h.append('\n private:\n  std::shared_ptr<Configuration> cfg_;\n};\n\n')
        h.append('// Gives a configuration without an HTTP client the shared default one.\n'
                 'std::shared_ptr<APIClient> NewAPIClient(std::shared_ptr<Configuration> cfg);\n\n}  // namespace clients::%s\n' % ns)
        self.emit('client_fwd.h', ''.join(h))
        h = [self.head(), '#pragma once\n\n#include "clients/%s/client_fwd.h"\n#include "clients/%s/utils.h"\n' % (ns, ns)]
        h += ['#include "clients/%s/api_%s.h"\n' % (ns, snake(api)) for api, _ in holders]
        self.emit('client.h', ''.join(h))
        c = [self.head(), '#include "clients/%s/client_fwd.h"\n\n#include "clients/%s/utils.h"\n'
             '#include "internal/httpx/httpx.h"\n\nnamespace clients::%s {\n\n' % (ns, ns, ns)]
        init = ''.join('  %s = internal::Make%s(cfg_);\n' % (api, api) for api, _ in holders)
        c.append('APIClient::APIClient(std::shared_ptr<Configuration> cfg) : cfg_(std::move(cfg)) {\n%s}\n\n' % init)
        c.append('std::shared_ptr<APIClient> NewAPIClient(std::shared_ptr<Configuration> cfg) {\n'
                 '  if (!cfg->HTTPClient) cfg->HTTPClient = ::httpx::DefaultClient();\n'
                 '  if (cfg->spec == nullptr) cfg->spec = &kClientSpec;\n'
                 '  return std::make_shared<APIClient>(std::move(cfg));\n}\n\n}  // namespace clients::%s\n' % ns)
        self.emit('client.cc', ''.join(c))

    def sources(self):
        return self.model_chunks + self.api_chunks + ['utils.cc', 'client.cc']
