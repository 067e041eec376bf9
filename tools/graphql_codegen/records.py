"""Reader of the records table (app/graphql/records.table) and the C++ writer of the stored records.

The table lists the record types of the store's database files: per group (one generated header
and source, `records/<group>.h` / `.cpp`), its namespace and records, per record its properties in
stored order. The order, names, kinds, keys and defaults are the stored format of files users
already have: a record's property list is only ever added to.

    # comment                         (comment lines right before a record or property are kept)
    group NAME namespace NS
    include <HEADER> | include "HEADER"     what the group's methods name, in its header
    declare TEXT                      a line before the group's namespace (a forward declaration)
    mapping "HEADER"                  what the group's entity mappings need (the entities, and
                                      the hand-written value conversions and steps they name)
    record NAME                       NAME is the struct and its table
      maps ENTITY [write|read] [afterRead FUNCTION] [afterWrite FUNCTION]
      PROPERTY[/MEMBER] TYPE [KEY] [= DEFAULT] [| MAPPING]
      json [order PROPERTY...]        a generated toJson(), keys in table order or the order given
      method DECLARATION              a hand-written member function, declared in the struct
    end

PROPERTY is the stored name, MEMBER the struct's member when it differs (a C++ keyword). TYPE is
a scalar (String, Int, Float, Boolean, Timestamp), or a record of the same group written before (a
link, always optional), with `?` for optional and `[TYPE]` for a list (`[TYPE?]`: items that may be
absent, scalars only).
KEY is `primary`, `indexed` or `fullText`. DEFAULT is `true`, `false`, an integer or a decimal
number: the member's initialiser. A required Timestamp starts at the epoch, other required
scalars at their zero value.

`maps` maps the record to an entity type member by member, in records/<group>_mapping.cpp:
`E R::toEntity() const` (unless `write`) and the free `R toR<NAME>(const E&)` (unless `read`),
for example `RCall toRCall(const Call&)`. Each property maps to the entity's member of its
member name, through storage::mapping::convert (object_db/record_mapping.h: optional and plain,
lists item by item, integer and real, and linked records by their own mapping, which they must
have). MAPPING says otherwise, in this order:
    ENTITY_MEMBER                     the entity's member has another name
    written | read | none             only towards the record, only towards the entity, neither
    via TO_RECORD TO_ENTITY           hand-written conversions of the value (`-`: the usual one)
`json` gives the record `nlohmann::ordered_json toJson() const` (in the mapping source): each
property under its stored name, a required one always, an optional one only when set, a list
always (absent items as null), a link as its own JSON form (which it must have), a Timestamp as
ISO-8601 UTC text. In the property's `|` clause, `json omit` leaves it out, `json null` writes it
as null when absent, `json KEY` names its key; `json order` lists the keys' properties in their
JSON order (all that are written).

`afterRead F` calls `void F(const R&, E&)` at the end of toEntity(), `afterWrite F`
`void F(const E&, R&)` at the end of the record's conversion: the steps a member-by-member
mapping cannot say (a value computed from several members).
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
    entity_member: Optional[str] = None  # None: the member's own name
    direction: str = "both"  # both, written, read, none
    via_record: Optional[str] = None
    via_entity: Optional[str] = None
    json_key: Optional[str] = None  # None: the stored name
    json_rule: str = "usual"  # usual, omit, null


@dataclasses.dataclass
class Record:
    name: str
    properties: list
    comment: list
    line: int
    methods: list = dataclasses.field(default_factory=list)  # (comment lines, declaration)
    entity: Optional[str] = None
    entity_direction: str = "both"  # both, write, read
    after_read: Optional[str] = None
    after_write: Optional[str] = None
    entity_comment: list = dataclasses.field(default_factory=list)
    json: bool = False
    json_order: list = dataclasses.field(default_factory=list)
    json_comment: list = dataclasses.field(default_factory=list)
    json_line: int = 0

    def reads(self) -> bool:
        return self.entity is not None and self.entity_direction != "write"

    def writes(self) -> bool:
        return self.entity is not None and self.entity_direction != "read"


@dataclasses.dataclass
class Group:
    name: str
    namespace: str
    records: list
    line: int
    includes: list = dataclasses.field(default_factory=list)
    declares: list = dataclasses.field(default_factory=list)
    mappings: list = dataclasses.field(default_factory=list)


_PROPERTY = re.compile(
    r"^(?P<name>[A-Za-z_][A-Za-z0-9_]*)(?:/(?P<member>[A-Za-z_][A-Za-z0-9_]*))?"
    r"\s+(?P<type>\[?[A-Za-z_][A-Za-z0-9_]*\??\]?\??)"
    r"(?:\s+(?P<key>[A-Za-z]+))?(?:\s*=\s*(?P<default>\S+))?$")
_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
_TYPE_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$")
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
        elif words[0] in ("include", "declare", "mapping") and not record:
            if not group or group.records:
                raise SdlError(f"line {number}: {words[0]} belongs at the top of a group")
            rest = line[len(words[0]):].strip()
            if words[0] == "include" and not re.match(r'^(<[^>]+>|"[^"]+")$', rest):
                raise SdlError(f"line {number}: expected include <HEADER> or \"HEADER\"")
            if words[0] == "mapping" and not re.match(r'^(<[^>]+>|"[^"]+")$', rest):
                raise SdlError(f"line {number}: expected mapping <HEADER> or \"HEADER\"")
            {"include": group.includes, "declare": group.declares,
             "mapping": group.mappings}[words[0]].append(rest)
        elif words[0] == "maps" and record:
            _entity(record, words, number, comment)
        elif words[0] == "json" and record:
            if record.json:
                raise SdlError(f"line {number}: record {record.name} has two json lines")
            if len(words) > 1 and (words[1] != "order" or len(words) == 2):
                raise SdlError(f"line {number}: expected 'json [order PROPERTY...]'")
            record.json = True
            record.json_order = words[2:]
            record.json_comment = comment
            record.json_line = number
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
    for g in groups:
        if any(r.entity for r in g.records) and not g.mappings:
            raise SdlError(f"line {g.line}: group {g.name} maps entities but has no mapping header")
    return groups


def _entity(record: Record, words: list, number: int, comment: list) -> None:
    if record.entity:
        raise SdlError(f"line {number}: record {record.name} has two entities")
    if record.properties:
        raise SdlError(f"line {number}: maps belongs before the properties")
    if len(words) < 2 or not _TYPE_NAME.match(words[1]):
        raise SdlError(f"line {number}: expected 'maps TYPE [write|read] [afterRead F] "
                       "[afterWrite F]'")
    record.entity = words[1]
    record.entity_comment = comment
    rest = words[2:]
    if rest and rest[0] in ("write", "read"):
        record.entity_direction = rest.pop(0)
    while rest:
        if len(rest) < 2 or rest[0] not in ("afterRead", "afterWrite") or not _NAME.match(rest[1]):
            raise SdlError(f"line {number}: expected 'maps TYPE [write|read] [afterRead F] "
                           "[afterWrite F]'")
        if rest[0] == "afterRead":
            record.after_read = rest[1]
        else:
            record.after_write = rest[1]
        rest = rest[2:]
    if record.after_read and not record.reads() or record.after_write and not record.writes():
        raise SdlError(f"line {number}: a step after a direction the record does not map")


def _property(line: str, number: int, comment: list) -> Property:
    line, bar, mapping = line.partition("|")
    line = line.strip()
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
    p = Property(m.group("name"), m.group("member") or m.group("name"), inner.rstrip("?"),
                 optional, is_list, key, default, comment, number, optional_items)
    if bar:
        _mapping(p, mapping.split(), number)
    return p


def _mapping(p: Property, words: list, number: int) -> None:
    usage = (f"line {number}: expected '| [MEMBER] [written|read|none] [via TO_RECORD TO_ENTITY] "
             "[json omit|null|KEY]'")
    if "json" in words:
        at = words.index("json")
        if at + 2 != len(words) or not (words[at + 1] in ("omit", "null") or
                                        _NAME.match(words[at + 1])):
            raise SdlError(usage)
        if words[at + 1] in ("omit", "null"):
            p.json_rule = words[at + 1]
        else:
            p.json_key = words[at + 1]
        words = words[:at]
        if not words:
            return
    if not words:
        raise SdlError(usage)
    if words[0] not in ("written", "read", "none", "via"):
        if not _NAME.match(words[0]):
            raise SdlError(usage)
        p.entity_member = words.pop(0)
    if words and words[0] in ("written", "read", "none"):
        p.direction = words.pop(0)
    if words and words[0] == "via":
        if len(words) != 3 or not all(w == "-" or _TYPE_NAME.match(w) for w in words[1:]):
            raise SdlError(usage)
        p.via_record = None if words[1] == "-" else words[1]
        p.via_entity = None if words[2] == "-" else words[2]
        words = []
    if words:
        raise SdlError(usage)
    if p.direction == "none" and (p.entity_member or p.via_record or p.via_entity):
        raise SdlError(f"line {number}: a property that is not mapped has no member or conversion")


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
    if record.json:
        _check_json(record, group)
    elif any(p.json_key or p.json_rule != "usual" for p in record.properties):
        raise SdlError(f"line {record.line}: record {record.name} has json rules but no json line")
    if record.entity:
        _check_mapping(record, group)
    elif any(p.entity_member or p.direction != "both" or p.via_record or p.via_entity
             for p in record.properties):
        raise SdlError(f"line {record.line}: record {record.name} maps properties but no entity")
    if primary > 1:
        raise SdlError(f"line {record.line}: record {record.name} has more than one primary key")
    if not record.properties:
        raise SdlError(f"line {record.line}: record {record.name} has no properties")


def _check_json(record: Record, group: Group) -> None:
    links = {r.name: r for r in group.records}
    written = [p.name for p in record.properties if p.json_rule != "omit"]
    if record.json_order and sorted(record.json_order) != sorted(written):
        raise SdlError(f"line {record.json_line}: json order must list each written property "
                       "once")
    for p in record.properties:
        if p.json_rule == "null" and not p.optional:
            raise SdlError(f"line {p.line}: only an optional property is written as null")
        link = links.get(p.type)
        if link and p.json_rule != "omit" and not link.json:
            raise SdlError(f"line {p.line}: {p.type} has no json line")
    if any(re.search(r"\btoJson\s*\(", d) for _, d in record.methods):
        raise SdlError(f"line {record.line}: record {record.name} declares toJson by hand "
                       "beside its json line")


def _check_mapping(record: Record, group: Group) -> None:
    links = {r.name: r for r in group.records}
    entity_members = set()
    for p in record.properties:
        to_record = record.writes() and p.direction in ("both", "written")
        to_entity = record.reads() and p.direction in ("both", "read")
        if p.direction != "none":
            member = p.entity_member or p.member
            if member in entity_members:
                raise SdlError(f"line {p.line}: entity member {member} mapped twice")
            entity_members.add(member)
        link = links.get(p.type)
        if link:
            if to_record and not p.via_record and not link.writes():
                raise SdlError(f"line {p.line}: {p.type} has no mapping from an entity "
                               "(give it one, or say via or none)")
            if to_entity and not p.via_entity and not link.reads():
                raise SdlError(f"line {p.line}: {p.type} has no mapping to an entity "
                               "(give it one, or say via or none)")
    for _, declaration in record.methods:
        if re.search(r"\btoEntity\s*\(", declaration) and record.reads():
            raise SdlError(f"line {record.line}: record {record.name} declares toEntity by hand "
                           "beside its entity mapping")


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
        if any(r.json for r in group.records) and not any(
                "nlohmann/json" in include for include in group.includes):
            h.append("#include <nlohmann/json_fwd.hpp>")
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
            if record.reads():
                h += _comment(record.entity_comment, "    ")
                h.append(f"    {record.entity} toEntity() const;")
            if record.json:
                h += _comment(record.json_comment, "    ")
                h.append("    nlohmann::ordered_json toJson() const;")
            for comment_lines, declaration in record.methods:
                h += _comment(comment_lines, "    ")
                h.append(f"    {declaration}")
            h += [
                  f"    friend bool operator==(const {record.name}&, const {record.name}&) = default;",
                  "};"]
            if record.writes():
                if not record.reads():
                    h += _comment(record.entity_comment, "")
                h.append(f"{record.name} to{record.name}(const {record.entity}& entity);")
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
        files[f"records/{group.name}_mapping.cpp"] = _emit_mapping(group, banner, header,
                                                                   include_prefix)
    return files


def _emit_mapping(group: Group, banner: str, header: str, include_prefix: str) -> str:
    """The group's entity mappings; a group without entities gets a source with none, so that
    every group's file list is the same."""
    mapped = [r for r in group.records if r.entity]
    json = [r for r in group.records if r.json]
    c = [banner, f'#include "{include_prefix}/{header}"', ""]
    if not mapped and not json:
        return "\n".join(c + ["// No record of this group maps an entity or has a JSON form.", ""])
    c += ['#include <type_traits>', ""]
    if json:
        c.append('#include "app/app_storage/object_db/record_json.h"')
    if mapped:
        c.append('#include "app/app_storage/object_db/record_mapping.h"')
    c += [f"#include {include}" for include in group.mappings]
    c += ["", f"namespace {group.namespace} {{"]
    for r in json:
        by_name = {p.name: p for p in r.properties}
        order = [by_name[n] for n in r.json_order] if r.json_order else [
            p for p in r.properties if p.json_rule != "omit"]
        c += ["", f"nlohmann::ordered_json {r.name}::toJson() const {{",
              "    auto m = nlohmann::ordered_json::object();"]
        for p in order:
            put = "putOrNull" if p.json_rule == "null" else "put"
            c.append(f'    vennari::storage::json::{put}(m, "{p.json_key or p.name}", {p.member});')
        c += ["    return m;", "}"]
    if not mapped:
        return "\n".join(c + ["", f"}}  // namespace {group.namespace}", ""])
    c += ["", "// Each mapped pair's conversions, found by vennari::storage::mapping::convert for links."]
    for r in mapped:
        if r.writes():
            c.append(f"[[maybe_unused]] static {r.name} mapTo(const {r.entity}& e, "
                     f"std::type_identity<{r.name}>);")
        if r.reads():
            c.append(f"[[maybe_unused]] static {r.entity} mapTo(const {r.name}& r, "
                     f"std::type_identity<{r.entity}>);")
    for r in mapped:
        if r.reads():
            c += ["", f"{r.entity} {r.name}::toEntity() const {{", f"    {r.entity} e{{}};"]
            for p in r.properties:
                if p.direction not in ("both", "read"):
                    continue
                member = p.entity_member or p.member
                if p.via_entity:
                    c.append(f"    e.{member} = {p.via_entity}({p.member});")
                else:
                    c.append(f"    vennari::storage::mapping::assign(e.{member}, {p.member});")
            if r.after_read:
                c.append(f"    {r.after_read}(*this, e);")
            c += ["    return e;", "}"]
        if r.writes():
            c += ["", f"{r.name} to{r.name}(const {r.entity}& e) {{", f"    {r.name} r{{}};"]
            for p in r.properties:
                if p.direction not in ("both", "written"):
                    continue
                member = p.entity_member or p.member
                if p.via_record:
                    c.append(f"    r.{p.member} = {p.via_record}(e.{member});")
                else:
                    c.append(f"    vennari::storage::mapping::assign(r.{p.member}, e.{member});")
            if r.after_write:
                c.append(f"    {r.after_write}(e, r);")
            c += ["    return r;", "}"]
    for r in mapped:
        if r.writes():
            c += ["", f"static {r.name} mapTo(const {r.entity}& e, std::type_identity<{r.name}>) {{",
                  f"    return to{r.name}(e);", "}"]
        if r.reads():
            c += ["", f"static {r.entity} mapTo(const {r.name}& r, std::type_identity<{r.entity}>) {{",
                  "    return r.toEntity();", "}"]
    c += ["", f"}}  // namespace {group.namespace}", ""]
    return "\n".join(c)
