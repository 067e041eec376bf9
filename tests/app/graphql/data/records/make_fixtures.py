"""Writes the record fixtures of this folder: one object per record type of the schema, every kept
key set with a value of its kind, in schema order; lists hold a null item where items may be null.
Run it after adding a type (python3 make_fixtures.py) and review the diff."""
import json, os, sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tools', 'graphql_codegen'))
import sdl
s = sdl.parse(open(os.path.join(ROOT, 'app', 'graphql', 'schema.graphql')).read())
types = {t.name: t for t in s.of_kind('type') if t.name not in ('Query','Mutation','Subscription')}
enums = {t.name: t for t in s.of_kind('enum')}
n = [0]
def scalar(name, key):
    n[0] += 1
    if name in ('String','ID'): return f"{key}-{n[0]}"
    if name == 'Int': return n[0]
    if name == 'Float': return n[0] + 0.25
    if name == 'Boolean': return n[0] % 2 == 0
    if name == 'AWSDateTime': return "2024-05-01T10:20:%02d.123Z" % (n[0] % 60)
    if name == 'AWSJSON': return json.dumps({"k": n[0], "s": "v"}, separators=(',', ':'))
    if name in enums: return {"value": enums[name].values[n[0] % len(enums[name].values)]}
    raise KeyError(name)
def value(ref, key, depth):
    if ref.is_list:
        items = [value(ref.of, key, depth)]
        if not ref.of.non_null: items.append(None)
        if depth < 2: items.append(value(ref.of, key, depth))
        return items
    if ref.name in types: return obj(types[ref.name], depth + 1)
    return scalar(ref.name, key)
def obj(t, depth):
    o = {}
    if t.directive('typename'): o['__typename'] = t.name
    for f in t.fields:
        if f.directive('notKept'): continue
        if f.type.named() == 'AWSDate':
            o[f.name] = "2024-05-01"
            continue
        if f.type.named() == 'AWSTime': continue  # placed on the current day
        if depth > 2 and not f.type.non_null: continue
        o[f.name] = value(f.type, f.name, depth)
    return o
out = os.path.dirname(os.path.abspath(__file__))
for name, t in types.items():
    n[0] = 0
    with open(os.path.join(out, name + '.json'), 'w') as fh:
        fh.write(json.dumps(obj(t, 0), indent=1) + '\n')
print(len(types))
