"""Names, document errors and resolved types shared by the generator's stages."""
import re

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
    'property': {'x-field-name', 'x-unchecked'},
    'enum': {'x-from-value', 'x-sent-only'},
    'record': {'x-kind-select'},
    'union': {'x-member-names', 'x-kind-fallback', 'x-select-by', 'x-exact-members'},
    'operation': {'x-twins', 'x-decode-failure'},
}
CLIENT_KEYS = {'namespace', 'builder-prefix', 'tag-holds', 'byte-targets', 'reads-own-output'}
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
