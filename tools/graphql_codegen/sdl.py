"""Reader of the GraphQL schema language (SDL), the part this project's schema uses.

Reads scalar, enum, input, type and directive definitions with descriptions, default values and
applied directives into a small model. Interfaces, unions, schema blocks and extensions are
refused with a clear error rather than half understood.
"""

from __future__ import annotations

import dataclasses
import re
from typing import Optional


class SdlError(Exception):
    """A schema the generator cannot read; the message names the line."""


@dataclasses.dataclass
class Token:
    kind: str  # 'name', 'punct', 'string', 'int', 'float', 'eof'
    value: str
    line: int


_PUNCT = set("!$&()[]{}:=@|")
_NAME = re.compile(r"[_A-Za-z][_0-9A-Za-z]*")
_NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?")


def tokenize(text: str) -> list[Token]:
    tokens: list[Token] = []
    i = 0
    line = 1
    n = len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif c in " \t\r,\ufeff":
            i += 1
        elif c == "#":
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith('"""', i):
            end = text.find('"""', i + 3)
            if end < 0:
                raise SdlError(f"line {line}: unterminated block string")
            body = text[i + 3:end]
            tokens.append(Token("string", _block_string_value(body), line))
            line += body.count("\n")
            i = end + 3
        elif c == '"':
            j = i + 1
            out = []
            while True:
                if j >= n or text[j] == "\n":
                    raise SdlError(f"line {line}: unterminated string")
                ch = text[j]
                if ch == '"':
                    break
                if ch == "\\":
                    esc = text[j + 1] if j + 1 < n else ""
                    simple = {'"': '"', "\\": "\\", "/": "/", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t"}
                    if esc in simple:
                        out.append(simple[esc])
                        j += 2
                        continue
                    if esc == "u" and re.fullmatch(r"[0-9A-Fa-f]{4}", text[j + 2:j + 6] or ""):
                        out.append(chr(int(text[j + 2:j + 6], 16)))
                        j += 6
                        continue
                    raise SdlError(f"line {line}: bad escape in string")
                out.append(ch)
                j += 1
            tokens.append(Token("string", "".join(out), line))
            i = j + 1
        elif text.startswith("...", i):
            raise SdlError(f"line {line}: '...' has no place in a schema")
        elif c in _PUNCT:
            tokens.append(Token("punct", c, line))
            i += 1
        elif c == "-" or c.isdigit():
            m = _NUMBER.match(text, i)
            if not m:
                raise SdlError(f"line {line}: bad number")
            kind = "float" if (m.group(2) or m.group(3)) else "int"
            tokens.append(Token(kind, m.group(0), line))
            i = m.end()
        else:
            m = _NAME.match(text, i)
            if not m:
                raise SdlError(f"line {line}: unexpected character {c!r}")
            tokens.append(Token("name", m.group(0), line))
            i = m.end()
    tokens.append(Token("eof", "", line))
    return tokens


def _block_string_value(raw: str) -> str:
    lines = raw.replace('\\"""', '"""').split("\n")
    indents = [len(l) - len(l.lstrip(" \t")) for l in lines[1:] if l.strip()]
    common = min(indents) if indents else 0
    lines = [lines[0]] + [l[common:] for l in lines[1:]]
    while lines and not lines[0].strip():
        lines.pop(0)
    while lines and not lines[-1].strip():
        lines.pop()
    return "\n".join(lines)


# ----------------------------------------------------------------------------- model


@dataclasses.dataclass
class TypeRef:
    """A field's type: a named type or a list, each possibly non-null."""
    name: Optional[str]  # None for a list
    of: Optional["TypeRef"]  # the item type of a list
    non_null: bool

    @property
    def is_list(self) -> bool:
        return self.of is not None

    def named(self) -> str:
        return self.of.named() if self.of else self.name

    def text(self) -> str:
        inner = f"[{self.of.text()}]" if self.of else self.name
        return inner + ("!" if self.non_null else "")


@dataclasses.dataclass
class Value:
    """A literal: kind is 'string', 'int', 'float', 'bool', 'null', 'enum', 'list' or 'object'."""
    kind: str
    value: object


@dataclasses.dataclass
class Directive:
    name: str
    args: dict[str, Value]
    line: int


@dataclasses.dataclass
class Argument:
    name: str
    type: TypeRef
    default: Optional[Value]
    directives: list[Directive]


@dataclasses.dataclass
class Field:
    name: str
    type: TypeRef
    args: list[Argument]
    default: Optional[Value]
    directives: list[Directive]
    description: Optional[str]
    line: int

    def directive(self, name: str) -> Optional[Directive]:
        return next((d for d in self.directives if d.name == name), None)


@dataclasses.dataclass
class TypeDef:
    kind: str  # 'scalar', 'enum', 'input', 'type'
    name: str
    fields: list[Field]  # inputs and types
    values: list[str]  # enums
    directives: list[Directive]
    description: Optional[str]
    line: int

    def directive(self, name: str) -> Optional[Directive]:
        return next((d for d in self.directives if d.name == name), None)


@dataclasses.dataclass
class DirectiveDef:
    name: str
    args: list[Argument]
    locations: list[str]
    line: int


@dataclasses.dataclass
class Schema:
    types: dict[str, TypeDef]
    order: list[str]
    directives: dict[str, DirectiveDef]

    def of_kind(self, kind: str) -> list[TypeDef]:
        return [self.types[n] for n in self.order if self.types[n].kind == kind]


BUILTIN_SCALARS = ("String", "Int", "Float", "Boolean", "ID")
ROOT_TYPES = ("Query", "Mutation", "Subscription")


# ----------------------------------------------------------------------------- parser


class _Parser:
    def __init__(self, tokens: list[Token]):
        self.t = tokens
        self.i = 0

    def peek(self, offset: int = 0) -> Token:
        return self.t[min(self.i + offset, len(self.t) - 1)]

    def take(self) -> Token:
        tok = self.t[self.i]
        self.i += 1
        return tok

    def is_punct(self, p: str) -> bool:
        tok = self.peek()
        return tok.kind == "punct" and tok.value == p

    def expect_punct(self, p: str) -> Token:
        tok = self.take()
        if tok.kind != "punct" or tok.value != p:
            raise SdlError(f"line {tok.line}: expected '{p}', found {tok.value or tok.kind!r}")
        return tok

    def expect_name(self, word: Optional[str] = None) -> Token:
        tok = self.take()
        if tok.kind != "name" or (word is not None and tok.value != word):
            raise SdlError(f"line {tok.line}: expected {word or 'a name'}, found {tok.value or tok.kind!r}")
        return tok

    def description(self) -> Optional[str]:
        if self.peek().kind == "string":
            return self.take().value
        return None

    def type_ref(self) -> TypeRef:
        if self.is_punct("["):
            self.take()
            inner = self.type_ref()
            self.expect_punct("]")
            ref = TypeRef(None, inner, False)
        else:
            ref = TypeRef(self.expect_name().value, None, False)
        if self.is_punct("!"):
            self.take()
            ref.non_null = True
        return ref

    def value(self) -> Value:
        tok = self.take()
        if tok.kind == "string":
            return Value("string", tok.value)
        if tok.kind == "int":
            return Value("int", int(tok.value))
        if tok.kind == "float":
            return Value("float", float(tok.value))
        if tok.kind == "name":
            if tok.value in ("true", "false"):
                return Value("bool", tok.value == "true")
            if tok.value == "null":
                return Value("null", None)
            return Value("enum", tok.value)
        if tok.kind == "punct" and tok.value == "[":
            items = []
            while not self.is_punct("]"):
                items.append(self.value())
            self.take()
            return Value("list", items)
        if tok.kind == "punct" and tok.value == "{":
            entries = {}
            while not self.is_punct("}"):
                key = self.expect_name().value
                self.expect_punct(":")
                entries[key] = self.value()
            self.take()
            return Value("object", entries)
        raise SdlError(f"line {tok.line}: expected a value")

    def directives(self) -> list[Directive]:
        out = []
        while self.is_punct("@"):
            line = self.take().line
            name = self.expect_name().value
            args: dict[str, Value] = {}
            if self.is_punct("("):
                self.take()
                while not self.is_punct(")"):
                    key = self.expect_name().value
                    self.expect_punct(":")
                    args[key] = self.value()
                self.take()
            out.append(Directive(name, args, line))
        return out

    def arguments_definition(self) -> list[Argument]:
        args = []
        if self.is_punct("("):
            self.take()
            while not self.is_punct(")"):
                self.description()
                name = self.expect_name().value
                self.expect_punct(":")
                ref = self.type_ref()
                default = None
                if self.is_punct("="):
                    self.take()
                    default = self.value()
                args.append(Argument(name, ref, default, self.directives()))
            self.take()
        return args

    def fields(self, allow_args: bool, allow_default: bool) -> list[Field]:
        out = []
        start = self.expect_punct("{")
        while not self.is_punct("}"):
            desc = self.description()
            tok = self.expect_name()
            args = self.arguments_definition() if allow_args else []
            self.expect_punct(":")
            ref = self.type_ref()
            default = None
            if allow_default and self.is_punct("="):
                self.take()
                default = self.value()
            out.append(Field(tok.value, ref, args, default, self.directives(), desc, tok.line))
        self.take()
        if not out:
            raise SdlError(f"line {start.line}: a type needs at least one field")
        return out

    def document(self) -> Schema:
        types: dict[str, TypeDef] = {}
        order: list[str] = []
        directives: dict[str, DirectiveDef] = {}
        while self.peek().kind != "eof":
            desc = self.description()
            tok = self.expect_name()
            word = tok.value
            if word == "directive":
                self.expect_punct("@")
                name = self.expect_name().value
                args = self.arguments_definition()
                if self.peek().kind == "name" and self.peek().value == "repeatable":
                    self.take()
                self.expect_name("on")
                if self.is_punct("|"):
                    self.take()
                locations = [self.expect_name().value]
                while self.is_punct("|"):
                    self.take()
                    locations.append(self.expect_name().value)
                if name in directives:
                    raise SdlError(f"line {tok.line}: directive @{name} defined twice")
                directives[name] = DirectiveDef(name, args, locations, tok.line)
                continue
            if word not in ("scalar", "enum", "input", "type"):
                raise SdlError(f"line {tok.line}: '{word}' definitions are not supported by the generator")
            name = self.expect_name().value
            if word == "type" and self.peek().kind == "name" and self.peek().value == "implements":
                raise SdlError(f"line {tok.line}: interfaces are not supported by the generator")
            dirs = self.directives()
            fields: list[Field] = []
            values: list[str] = []
            if word == "enum":
                self.expect_punct("{")
                while not self.is_punct("}"):
                    self.description()
                    value = self.expect_name().value
                    if value in ("true", "false", "null"):
                        raise SdlError(f"line {tok.line}: enum value {value} is not allowed")
                    if value in values:
                        raise SdlError(f"line {tok.line}: enum value {value} repeated in {name}")
                    self.directives()
                    values.append(value)
                self.take()
                if not values:
                    raise SdlError(f"line {tok.line}: enum {name} has no values")
            elif word == "input":
                fields = self.fields(allow_args=False, allow_default=True)
            elif word == "type":
                fields = self.fields(allow_args=True, allow_default=False)
            if name in types or name in BUILTIN_SCALARS:
                raise SdlError(f"line {tok.line}: type {name} defined twice")
            seen = set()
            for f in fields:
                if f.name in seen:
                    raise SdlError(f"line {f.line}: field {name}.{f.name} defined twice")
                if f.name.startswith("__"):
                    raise SdlError(f"line {f.line}: field names beginning with '__' are reserved")
                seen.add(f.name)
            types[name] = TypeDef(word, name, fields, values, dirs, desc, tok.line)
            order.append(name)
        return Schema(types, order, directives)


def parse(text: str) -> Schema:
    """Parses SDL text; raises SdlError naming the line of the first problem."""
    schema = _Parser(tokenize(text)).document()
    check(schema)
    return schema


# ----------------------------------------------------------------------------- checks

_LOCATION = {"scalar": "SCALAR", "enum": "ENUM", "input": "INPUT_OBJECT", "type": "OBJECT"}


def check(schema: Schema) -> None:
    """What the generator relies on: known types and directives in their places, usable defaults."""
    def known_directive(d: Directive, location: str):
        dd = schema.directives.get(d.name)
        if dd is None:
            raise SdlError(f"line {d.line}: unknown directive @{d.name}")
        if location not in dd.locations:
            raise SdlError(f"line {d.line}: directive @{d.name} is not allowed on {location}")
        names = {a.name for a in dd.args}
        for key in d.args:
            if key not in names:
                raise SdlError(f"line {d.line}: directive @{d.name} has no argument {key}")
        for a in dd.args:
            if a.type.non_null and a.default is None and a.name not in d.args:
                raise SdlError(f"line {d.line}: directive @{d.name} needs its argument {a.name}")

    def known_type(ref: TypeRef, line: int, input_side: bool):
        name = ref.named()
        if name in BUILTIN_SCALARS:
            return
        t = schema.types.get(name)
        if t is None:
            raise SdlError(f"line {line}: unknown type {name}")
        if input_side and t.kind == "type":
            raise SdlError(f"line {line}: {name} is an output type and cannot be used in an input")
        if not input_side and t.kind == "input":
            raise SdlError(f"line {line}: {name} is an input type and cannot be used as a field type")

    for t in schema.types.values():
        for d in t.directives:
            known_directive(d, _LOCATION[t.kind])
        for f in t.fields:
            loc = "INPUT_FIELD_DEFINITION" if t.kind == "input" else "FIELD_DEFINITION"
            for d in f.directives:
                known_directive(d, loc)
            known_type(f.type, f.line, input_side=t.kind == "input")
            for a in f.args:
                known_type(a.type, f.line, input_side=True)
            if f.default is not None:
                check_value(schema, f.default, f.type, f.line)
            if f.directive("fixed") and f.default is None:
                raise SdlError(f"line {f.line}: @fixed field {t.name}.{f.name} needs a default value")


def check_value(schema: Schema, value: Value, ref: TypeRef, line: int) -> None:
    """A default value must fit its type, as a GraphQL engine would demand."""
    if value.kind == "null":
        if ref.non_null:
            raise SdlError(f"line {line}: null default for non-null type {ref.text()}")
        return
    if ref.is_list:
        items = value.value if value.kind == "list" else [value]
        for item in items:
            check_value(schema, item, ref.of, line)
        return
    name = ref.name
    ok = {
        "String": ("string",), "ID": ("string", "int"), "Int": ("int",), "Float": ("int", "float"),
        "Boolean": ("bool",),
    }
    if name in ok:
        if value.kind not in ok[name]:
            raise SdlError(f"line {line}: default {value.value!r} does not fit {name}")
        return
    t = schema.types[name]
    if t.kind == "enum":
        if value.kind != "enum" or value.value not in t.values:
            raise SdlError(f"line {line}: default {value.value!r} is not a value of {name}")
        return
    if t.kind == "input":
        if value.kind != "object":
            raise SdlError(f"line {line}: default for {name} must be an object")
        return
    raise SdlError(f"line {line}: defaults of type {name} are not supported")
