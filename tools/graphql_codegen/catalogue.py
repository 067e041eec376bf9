"""Reader of the operation table (app/graphql/operations.table) and its checks against the schema.

The table says, per root field of Query, Mutation and Subscription, what the schema cannot: where
the operation's selection comes from, whether it takes the caller's options, how its answer is
decoded, which variables are fixed in it, and, for a subscription, which of its possible variables
it sets. It also holds the two predefined selection tables and the named blocks they share.

    # comment
    block NAME { selection }
    query NAME: ATTRIBUTE...
    mutation NAME: ATTRIBUTE...
    subscription NAME(VAR, VAR?): ATTRIBUTE...     VAR? is set only when given; unlisted never
    predefined query KEY [ROOT] { selection }      ROOT defaults to KEY with a lower-case first letter
    predefined mutation KEY [ROOT] { selection }
    selection NAME { selection }                   a named selection a caller passes as `fields`

Attributes, in the order the method takes its parameters:
    fields          the caller's selection map
    fields?         the caller's map when given, else the predefined entry
    predefined      the predefined entry (KEY is the name with an upper-case first letter)
    select { ... }  a selection fixed in the operation
    options         takes the caller's options (optional: new options without them)
    list | object | object?     decoding: a list, an object that must be there, an object or none
    fixed(NAME: VALUE, ...)     variables the operation sets itself, with no parameter
    policies(FETCH, REREAD)     a subscription's own fetch and cache re-read policies
    page("SIZE", "LIST")        a query's page: the variable that states its size (a dotted path
                                into an input, "input.pagination.rows") and the path of the list in
                                the field's value ("items"; "" for the value itself). The HTTP link
                                cuts a longer list to that size. Every query that takes a page size
                                and answers a list states one.

A selection is written as in GraphQL: names, `name { ... }` for a nested selection,
`... on Type { ... }` for an inline fragment, and `&block` for the entries of a named block.
"""

from __future__ import annotations

import dataclasses
import re
from typing import Optional, Union

from sdl import SdlError

Selection = dict  # field name -> True | Selection, in order

KINDS = ("query", "mutation", "subscription")
ROOT_OF = {"query": "Query", "mutation": "Mutation", "subscription": "Subscription"}
DECODINGS = ("list", "object", "object?")
SOURCES = ("fields", "fields?", "predefined", "select")
FETCH_POLICIES = ("cacheFirst", "cacheAndNetwork", "cacheOnly", "noCache", "networkOnly")
REREAD_POLICIES = ("mergeOptimistic", "ignoreOptimistic", "ignoreAll")


@dataclasses.dataclass
class Token:
    kind: str  # 'name', 'punct', 'string', 'number', 'spread', 'eof'
    value: str
    line: int


_TOKEN = re.compile(r"""
    (?P<space>[ \t\r,]+) | (?P<newline>\n) | (?P<comment>\#[^\n]*)
  | (?P<spread>\.\.\.) | (?P<name>[_A-Za-z][_0-9A-Za-z]*)
  | (?P<number>-?\d+(\.\d+)?) | (?P<string>"(\\.|[^"\\\n])*")
  | (?P<punct>[{}():?&=])
""", re.VERBOSE)


def tokenize(text: str) -> list[Token]:
    tokens = []
    line = 1
    pos = 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m:
            raise SdlError(f"operations table: line {line}: unexpected {text[pos]!r}")
        kind = m.lastgroup
        if kind == "newline":
            line += 1
        elif kind not in ("space", "comment"):
            tokens.append(Token(kind, m.group(), line))
        pos = m.end()
    tokens.append(Token("eof", "", line))
    return tokens


@dataclasses.dataclass
class Fixed:
    name: str
    kind: str  # 'int', 'float', 'string', 'bool', 'null', 'enum'
    value: Union[int, float, str, bool, None]


@dataclasses.dataclass
class Operation:
    kind: str
    name: str
    line: int
    params: list[str]            # order of the method's own parameters: variables, 'fields', 'options'
    source: str                  # one of SOURCES
    takes_options: bool
    decoding: str
    fixed: list[Fixed]
    selection: Optional[Selection] = None        # for 'select'
    set_variables: Optional[list[tuple[str, bool]]] = None  # subscriptions: (name, only when given)
    policies: Optional[tuple[str, str]] = None
    page: Optional[tuple[list[str], list[str]]] = None  # (size variable path, list path)

    @property
    def table_key(self) -> str:
        return self.name[0].upper() + self.name[1:]


@dataclasses.dataclass
class Table:
    operations: list[Operation]
    predefined: dict[str, dict[str, dict[str, Selection]]]  # kind -> key -> {root: selection}
    blocks: dict[str, Selection]
    selections: dict[str, Selection] = dataclasses.field(default_factory=dict)  # name -> selection


class _Parser:
    def __init__(self, tokens: list[Token]):
        self.t = tokens
        self.i = 0
        self.blocks: dict[str, Selection] = {}

    def peek(self) -> Token:
        return self.t[self.i]

    def take(self) -> Token:
        tok = self.t[self.i]
        self.i += 1
        return tok

    def error(self, message: str, tok: Optional[Token] = None) -> SdlError:
        tok = tok or self.peek()
        return SdlError(f"operations table: line {tok.line}: {message}")

    def is_punct(self, p: str) -> bool:
        tok = self.peek()
        return tok.kind == "punct" and tok.value == p

    def expect_punct(self, p: str) -> None:
        if not self.is_punct(p):
            raise self.error(f"expected {p!r}, found {self.peek().value!r}")
        self.take()

    def name(self) -> str:
        tok = self.take()
        if tok.kind != "name":
            raise self.error(f"expected a name, found {tok.value!r}", tok)
        return tok.value

    def selection(self) -> Selection:
        self.expect_punct("{")
        out: Selection = {}

        def put(key: str, value, tok: Token):
            if key in out:
                raise self.error(f"{key!r} repeats in one selection", tok)
            out[key] = value

        while not self.is_punct("}"):
            tok = self.peek()
            if tok.kind == "eof":
                raise self.error("unclosed selection")
            if self.is_punct("&"):
                self.take()
                block = self.name()
                if block not in self.blocks:
                    raise self.error(f"unknown block {block!r}", tok)
                for key, value in self.blocks[block].items():
                    put(key, copy_selection(value), tok)
            elif tok.kind == "spread":
                self.take()
                if self.name() != "on":
                    raise self.error("expected '... on Type'", tok)
                put("... on " + self.name(), self.selection(), tok)
            else:
                key = self.name()
                put(key, self.selection() if self.is_punct("{") else True, tok)
        self.take()
        return out

    def at_entry(self) -> bool:
        """At the first word of the next entry ("predefined" alone is also an attribute)."""
        word = self.peek().value
        if word == "predefined":
            following = self.t[self.i + 1]
            return following.kind == "name" and following.value in ("query", "mutation")
        return word in ("block", "selection", *KINDS)

    def fixed_value(self, name: str) -> Fixed:
        tok = self.take()
        if tok.kind == "number":
            return Fixed(name, "float", float(tok.value)) if "." in tok.value else Fixed(name, "int", int(tok.value))
        if tok.kind == "string":
            return Fixed(name, "string", tok.value[1:-1].encode().decode("unicode_escape"))
        if tok.kind == "name":
            if tok.value in ("true", "false"):
                return Fixed(name, "bool", tok.value == "true")
            if tok.value == "null":
                return Fixed(name, "null", None)
            return Fixed(name, "enum", tok.value)
        raise self.error(f"expected a value, found {tok.value!r}", tok)

    def operation(self, kind: str) -> Operation:
        start = self.peek()
        name = self.name()
        set_variables = None
        if self.is_punct("("):
            if kind != "subscription":
                raise self.error("only a subscription lists the variables it sets")
            self.take()
            set_variables = []
            while not self.is_punct(")"):
                var = self.name()
                optional = self.is_punct("?")
                if optional:
                    self.take()
                set_variables.append((var, optional))
            self.take()
        self.expect_punct(":")
        params: list[str] = []
        source = None
        takes_options = False
        decoding = None
        fixed: list[Fixed] = []
        selection = None
        policies = None
        page = None
        while self.peek().kind == "name" and not self.at_entry():
            tok = self.peek()
            word = self.name()
            if word in ("fields", "predefined", "select"):
                if source is not None:
                    raise self.error(f"{name}: a second selection source", tok)
                if word == "fields" and self.is_punct("?"):
                    self.take()
                    word = "fields?"
                source = word
                if word.startswith("fields"):
                    params.append("fields")
                if word == "select":
                    selection = self.selection()
            elif word == "options":
                if kind == "subscription":
                    raise self.error(f"{name}: a subscription takes no options", tok)
                takes_options = True
                params.append("options")
            elif word in ("list", "object"):
                if decoding is not None:
                    raise self.error(f"{name}: a second decoding", tok)
                if word == "object" and self.is_punct("?"):
                    self.take()
                    word = "object?"
                decoding = word
            elif word == "fixed":
                self.expect_punct("(")
                while not self.is_punct(")"):
                    var = self.name()
                    self.expect_punct(":")
                    fixed.append(self.fixed_value(var))
                self.take()
            elif word == "policies":
                self.expect_punct("(")
                fetch, reread = self.name(), self.name()
                self.expect_punct(")")
                if fetch not in FETCH_POLICIES or reread not in REREAD_POLICIES:
                    raise self.error(f"{name}: unknown policy", tok)
                policies = (fetch, reread)
            elif word == "page":
                self.expect_punct("(")
                paths = []
                for _ in range(2):
                    text = self.take()
                    if text.kind != "string":
                        raise self.error(f"{name}: page takes two quoted paths", text)
                    inner = text.value[1:-1]
                    paths.append(inner.split(".") if inner else [])
                self.expect_punct(")")
                if not paths[0]:
                    raise self.error(f"{name}: a page's size is a variable", tok)
                page = (paths[0], paths[1])
            else:
                raise self.error(f"{name}: unknown attribute {word!r}", tok)
        if source is None:
            raise self.error(f"{name}: no selection source", start)
        if decoding is None:
            raise self.error(f"{name}: no decoding", start)
        if policies and kind != "subscription":
            raise self.error(f"{name}: only a subscription sets policies", start)
        if page and kind != "query":
            raise self.error(f"{name}: only a query answers pages", start)
        return Operation(kind, name, start.line, params, source, takes_options, decoding, fixed,
                         selection, set_variables, policies, page)

    def table(self) -> Table:
        operations: list[Operation] = []
        predefined: dict[str, dict[str, dict[str, Selection]]] = {"query": {}, "mutation": {}}
        selections: dict[str, Selection] = {}
        while self.peek().kind != "eof":
            tok = self.peek()
            word = self.name()
            if word == "block":
                block = self.name()
                if block in self.blocks:
                    raise self.error(f"block {block!r} defined twice", tok)
                self.blocks[block] = self.selection()
            elif word == "selection":
                name = self.name()
                if name in selections:
                    raise self.error(f"selection {name!r} defined twice", tok)
                selections[name] = self.selection()
            elif word in KINDS:
                operations.append(self.operation(word))
            elif word == "predefined":
                kind = self.name()
                if kind not in predefined:
                    raise self.error("expected 'predefined query' or 'predefined mutation'", tok)
                key = self.name()
                root = self.name() if self.peek().kind == "name" else key[0].lower() + key[1:]
                if key in predefined[kind]:
                    raise self.error(f"predefined {kind} {key!r} defined twice", tok)
                predefined[kind][key] = {root: self.selection()}
            else:
                raise self.error(f"unexpected {word!r}", tok)
        return Table(operations, predefined, self.blocks, selections)


def copy_selection(value):
    return {k: copy_selection(v) for k, v in value.items()} if isinstance(value, dict) else value


def parse(text: str) -> Table:
    return _Parser(tokenize(text)).table()


# "first" is no size: contactsByPhoneNumber sends 0 for it and answers every match.
PAGE_SIZE_ARGUMENTS = ("limit",)
PAGE_SIZE_INPUT_FIELDS = ("limit", "pagination")


def takes_page_size(field, schema) -> bool:
    for arg in field.args:
        if arg.name in PAGE_SIZE_ARGUMENTS and not arg.type.is_list:
            return True
        t = schema.types.get(arg.type.named())
        if t is not None and t.kind == "input" and any(f.name in PAGE_SIZE_INPUT_FIELDS for f in t.fields):
            return True
    return False


def answers_list(field, schema) -> bool:
    if field.type.is_list:
        return True
    t = schema.types.get(field.type.named())
    return t is not None and t.kind == "type" and any(f.type.is_list for f in t.fields)


def check_page(where: str, field, page, schema) -> None:
    size, path = page
    fields = field.args
    ref = None
    for i, step in enumerate(size):
        found = next((f for f in fields if f.name == step), None)
        if found is None:
            raise SdlError(f"{where}: page size {'.'.join(size)} is no variable of the operation")
        ref = found.type
        t = schema.types.get(ref.named())
        fields = t.fields if t is not None and t.kind == "input" and not ref.is_list else []
    if ref is None or ref.is_list or ref.named() != "Int":
        raise SdlError(f"{where}: page size {'.'.join(size)} is no Int")
    ref = field.type
    for step in path:
        t = schema.types.get(ref.named())
        found = next((f for f in t.fields if f.name == step), None) if t is not None and not ref.is_list else None
        if found is None:
            raise SdlError(f"{where}: page list {'.'.join(path)} is no field of the answer")
        ref = found.type
    if not ref.is_list:
        raise SdlError(f"{where}: page list {'.'.join(path) or 'the answer'} is no list")


def check(table: Table, schema) -> None:
    """Every root field has exactly one entry that fits its arguments, and the reverse."""
    seen: dict[tuple[str, str], Operation] = {}
    for op in table.operations:
        root = schema.types.get(ROOT_OF[op.kind])
        field = next((f for f in root.fields if f.name == op.name), None) if root else None
        where = f"operations table: line {op.line}: {op.kind} {op.name}"
        if field is None:
            raise SdlError(f"{where}: no such root field in the schema")
        if (op.kind, op.name) in seen:
            raise SdlError(f"{where}: listed twice")
        seen[(op.kind, op.name)] = op
        args = {a.name: a for a in field.args}
        if op.page:
            check_page(where, field, op.page, schema)
        elif op.kind == "query" and takes_page_size(field, schema) and answers_list(field, schema):
            raise SdlError(f"{where}: takes a page size but states no page(SIZE, LIST): "
                           "a longer answer would not be cut to the page")
        for f in op.fixed:
            if f.name not in args:
                raise SdlError(f"{where}: fixed {f.name} is no variable of the operation")
            if f.kind == "enum" and schema.types.get(args[f.name].type.named(), None) is None:
                raise SdlError(f"{where}: fixed {f.name} is no enum")
            if f.kind == "enum" and f.value not in schema.types[args[f.name].type.named()].values:
                raise SdlError(f"{where}: {f.value} is no value of {args[f.name].type.named()}")
        if op.kind == "subscription":
            if op.fixed:
                raise SdlError(f"{where}: a subscription fixes no variables")
            if op.decoding == "list":
                raise SdlError(f"{where}: a subscription's events are objects")
            if op.set_variables is None:
                op.set_variables = [(a.name, False) for a in field.args]
            for var, _ in op.set_variables:
                if var not in args:
                    raise SdlError(f"{where}: {var} is no variable of the subscription")
            if op.source in ("predefined", "fields?"):
                raise SdlError(f"{where}: subscriptions have no predefined selections")
        if op.source in ("predefined", "fields?"):
            entry = table.predefined[op.kind].get(op.table_key)
            if entry is None or op.name not in entry:
                raise SdlError(f"{where}: no predefined entry {op.table_key} with root field {op.name}")
    for kind, root_name in ROOT_OF.items():
        root = schema.types.get(root_name)
        for f in root.fields if root else []:
            if (kind, f.name) not in seen:
                raise SdlError(f"operations table: {kind} {f.name} of the schema has no entry")
