"""Reader of the records table (app/graphql/records.table) and the C++ writer of the stored records.

The table lists the record types of the store's database files: per group (one generated header
and source, `records/<group>.h` / `.cpp`), its namespace and records, per record its properties in
stored order. The order, names, kinds, keys and defaults are the stored format of files users
already have: a record's property list is only ever added to.

    # comment                         (comment lines right before a record or property are kept)
    group NAME namespace NS
    include <HEADER> | include "HEADER"     what the group's methods name, in its header
    declare TEXT                      a line before the group's namespace (a forward declaration)
    record NAME                       NAME is the struct and its table
      PROPERTY[/MEMBER] TYPE [KEY] [= DEFAULT]
      method DECLARATION              a hand-written member function, declared in the struct
    end

PROPERTY is the stored name, MEMBER the struct's member when it differs (a C++ keyword). TYPE is
a scalar (String, Int, Float, Boolean, Timestamp), or a record of the same group written before (a
link, always optional), with `?` for optional and `[TYPE]` for a list (`[TYPE?]`: items that may be
absent, scalars only).
KEY is `primary`, `indexed` or `fullText`. DEFAULT is `true`, `false`, an integer or a decimal
number: the member's initialiser. A required Timestamp starts at the epoch, other required
scalars at their zero value.
"""

from __future__ import annotations

import dataclasses
import re
from typing import Optional

from sdl import SdlError

SCALARS = {
    "String": ("std::string", "text"),
    "Int": ("int64_t", "integer"),
    "Float": ("double", "floating"),
    "Boolean": ("bool", "boolean"),
    "Timestamp": ("storage::Timestamp", "timestamp"),
}
KEYS = {"primary": "Key::primary", "indexed": "Key::indexed", "fullText": "Key::fullText"}


@dataclasses.dataclass
class Property:
    name: str
    member: str
    type: str  # a scalar name or a record name
    optional: bool
    list: bool
    key: Optional[str]
    default: Optional[str]
    comment: list
    line: int
    optional_items: bool = False


@dataclasses.dataclass
class Record:
    name: str
    properties: list
    comment: list
    line: int
    methods: list = dataclasses.field(default_factory=list)  # (comment lines, declaration)


@dataclasses.dataclass
class Group:
    name: str
    namespace: str
    records: list
    line: int
    includes: list = dataclasses.field(default_factory=list)
    declares: list = dataclasses.field(default_factory=list)


_PROPERTY = re.compile(
    r"^(?P<name>[A-Za-z_][A-Za-z0-9_]*)(?:/(?P<member>[A-Za-z_][A-Za-z0-9_]*))?"
    r"\s+(?P<type>\[?[A-Za-z_][A-Za-z0-9_]*\??\]?\??)"
    r"(?:\s+(?P<key>[A-Za-z]+))?(?:\s*=\s*(?P<default>\S+))?$")
_DEFAULT = re.compile(r"^(true|false|-?[0-9]+(\.[0-9]+)?)$")


def parse(text: str) -> list:
    """The groups of the table, checked; SdlError naming the line on any problem."""
    groups = []
    group = None
    record = None
    comment = []
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line:
            comment = []
            continue
        if line.startswith("#"):
            comment.append(line[1:].strip())
            continue
        words = line.split()
        if words[0] == "group":
            if record:
                raise SdlError(f"line {number}: group inside record {record.name}")
            if len(words) != 4 or words[2] != "namespace":
                raise SdlError(f"line {number}: expected 'group NAME namespace NS'")
            group = Group(words[1], words[3], [], number)
            if any(g.name == group.name for g in groups):
                raise SdlError(f"line {number}: group {group.name} repeated")
            groups.append(group)
        elif words[0] in ("include", "declare") and not record:
            if not group or group.records:
                raise SdlError(f"line {number}: {words[0]} belongs at the top of a group")
            rest = line[len(words[0]):].strip()
            if words[0] == "include" and not re.match(r'^(<[^>]+>|"[^"]+")$', rest):
                raise SdlError(f"line {number}: expected include <HEADER> or \"HEADER\"")
            (group.includes if words[0] == "include" else group.declares).append(rest)
        elif words[0] == "method" and record:
            declaration = line[len("method"):].strip()
            if not declaration.endswith(";") or "(" not in declaration:
                raise SdlError(f"line {number}: expected 'method DECLARATION;'")
            record.methods.append((comment, declaration))
        elif words[0] == "record":
            if not group:
                raise SdlError(f"line {number}: record outside a group")
            if record:
                raise SdlError(f"line {number}: record {record.name} has no end")
            if len(words) != 2:
                raise SdlError(f"line {number}: expected 'record NAME'")
            if any(r.name == words[1] for r in group.records):
                raise SdlError(f"line {number}: record {words[1]} repeated")
            record = Record(words[1], [], comment, number)
        elif words == ["end"]:
            if not record:
                raise SdlError(f"line {number}: end outside a record")
            _check_record(record, group)
            group.records.append(record)
            record = None
        else:
            if not record:
                raise SdlError(f"line {number}: property outside a record")
            record.properties.append(_property(line, number, comment))
        comment = []
    if record:
        raise SdlError(f"line {record.line}: record {record.name} has no end")
    return groups


def _property(line: str, number: int, comment: list) -> Property:
    m = _PROPERTY.match(line)
    if not m:
        raise SdlError(f"line {number}: expected 'NAME[/MEMBER] TYPE [KEY] [= DEFAULT]'")
    spelled = m.group("type")
    optional = spelled.endswith("?")
    spelled = spelled.rstrip("?")
    is_list = spelled.startswith("[")
    if is_list != spelled.endswith("]"):
        raise SdlError(f"line {number}: unbalanced list type {m.group('type')}")
    if is_list and optional:
        raise SdlError(f"line {number}: a list is never optional (it is empty)")
    inner = spelled.strip("[]")
    optional_items = is_list and inner.endswith("?")
    if inner.endswith("?") and not is_list:
        raise SdlError(f"line {number}: unbalanced list type {m.group('type')}")
    key = m.group("key")
    if key is not None and key not in KEYS:
        raise SdlError(f"line {number}: unknown key {key}")
    default = m.group("default")
    if default is not None and not _DEFAULT.match(default):
        raise SdlError(f"line {number}: default {default} is not a boolean or a number")
    return Property(m.group("name"), m.group("member") or m.group("name"), inner.rstrip("?"),
                    optional, is_list, key, default, comment, number, optional_items)


def _check_record(record: Record, group: Group) -> None:
    names = set()
    members = set()
    primary = 0
    known = {r.name for r in group.records}
    for p in record.properties:
        if p.name in names:
            raise SdlError(f"line {p.line}: property {p.name} repeated")
        names.add(p.name)
        if p.type not in SCALARS and p.type not in known:
            raise SdlError(f"line {p.line}: unknown type {p.type} (records are written before "
                           "the records that link them)")
        is_link = p.type not in SCALARS
        if p.member in members:
            raise SdlError(f"line {p.line}: member {p.member} repeated")
        members.add(p.member)
        if is_link and p.optional_items:
            raise SdlError(f"line {p.line}: list items that may be absent are scalars")
        if is_link and not p.list and not p.optional:
            raise SdlError(f"line {p.line}: a link is optional ({p.type}?)")
        if p.key and (p.list or is_link):
            raise SdlError(f"line {p.line}: only a scalar property has a key")
        if p.key == "primary":
            primary += 1
        if p.key == "fullText" and p.type != "String":
            raise SdlError(f"line {p.line}: a full-text key needs a String")
        if p.default is not None:
            if p.list or is_link:
                raise SdlError(f"line {p.line}: only a scalar has a default")
            boolean = p.default in ("true", "false")
            if boolean != (p.type == "Boolean") or p.type in ("String", "Timestamp") or (
                    p.type == "Int" and "." in p.default):
                raise SdlError(f"line {p.line}: default {p.default} does not fit {p.type}")
    if primary > 1:
        raise SdlError(f"line {record.line}: record {record.name} has more than one primary key")
    if not record.properties:
        raise SdlError(f"line {record.line}: record {record.name} has no properties")


def _member_type(p: Property) -> str:
    inner = SCALARS[p.type][0] if p.type in SCALARS else p.type
    if p.list:
        return f"std::vector<std::optional<{inner}>>" if p.optional_items else f"std::vector<{inner}>"
    if p.optional:
        return f"std::optional<{inner}>"
    return inner


def _initialiser(p: Property) -> str:
    if p.default is not None:
        return f" = {p.default}"
    if p.list or p.optional or p.type == "String":
        return ""
    return "{}"


def _comment(lines: list, indent: str) -> list:
    return [f"{indent}// {line}".rstrip() for line in lines]


def emit(groups: list, include_prefix: str, source: str) -> dict:
    """{file name: text}: records/<group>.h and .cpp per group."""
    files = {}
    banner = f"// Generated from {source} by tools/graphql_codegen: do not edit."
    for group in groups:
        h = [banner, "#pragma once", "", "#include <cstdint>", "#include <optional>",
             "#include <string>", "#include <vector>", "",
             '#include "app/app_storage/object_db/schema.h"']
        h += [f"#include {include}" for include in group.includes]
        h.append("")
        if group.declares:
            h += group.declares + [""]
        h.append(f"namespace {group.namespace} {{")
        for record in group.records:
            h.append("")
            h += _comment(record.comment, "")
            h.append(f"struct {record.name} {{")
            for p in record.properties:
                h += _comment(p.comment, "    ")
                h.append(f"    {_member_type(p)} {p.member}{_initialiser(p)};")
            h += ["", f"    static const storage::Schema<{record.name}>& schema();"]
            for comment_lines, declaration in record.methods:
                h += _comment(comment_lines, "    ")
                h.append(f"    {declaration}")
            h += [
                  f"    friend bool operator==(const {record.name}&, const {record.name}&) = default;",
                  "};"]
        h += ["", f"}}  // namespace {group.namespace}", ""]
        header = f"records/{group.name}.h"
        c = [banner, f'#include "{include_prefix}/{header}"', "",
             '#include "app/app_storage/object_db/database.h"', "",
             f"namespace {group.namespace} {{"]
        for record in group.records:
            c += ["", f"const storage::Schema<{record.name}>& {record.name}::schema() {{",
                  f"    using R = {record.name};",
                  f'    static const storage::Schema<R> s = storage::Schema<R>("{record.name}")']
            for i, p in enumerate(record.properties):
                key = f", storage::{KEYS[p.key]}" if p.key else ""
                end = ";" if i == len(record.properties) - 1 else ""
                c.append(f'        .add("{p.name}", &R::{p.member}{key}){end}')
            c += ["    return s;", "}"]
        c += ["", f"}}  // namespace {group.namespace}", ""]
        files[header] = "\n".join(h)
        files[f"records/{group.name}.cpp"] = "\n".join(c)
    return files
