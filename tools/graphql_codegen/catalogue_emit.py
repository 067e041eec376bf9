"""C++ output for the operation table: the classes Query, Mutation and Subscription with one static
method per operation, the predefined selection tables, the selections fixed in operations and the
named selections callers pass as their `fields`.

The tables and fixed selections travel as JSON text inside the generated source and are read once,
at their first use, into ordered maps; the methods render them with the runtime's renderers, like
a caller's map. What each method does between its arguments and the client is
app/graphql/operation_call.h.
"""

from __future__ import annotations

import json

from catalogue import ROOT_OF, Operation, Table
from cpp_emit import Emitter, cpp_string, member
from sdl import SdlError, TypeRef

OPTIONS_CLASS = {"query": "CustomQueryOptions", "mutation": "CustomMutationOptions"}
CLIENT_CALL = {"query": "query", "mutation": "mutate", "subscription": "subscribe"}
LOCALS = {"variables", "fields", "options", "sent"}


def raw_json(value) -> str:
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    if ")json\"" in text:
        raise SdlError("operations table: a selection holds the text )json\"")
    return f'R"json({text})json"'


class CatalogueEmitter:
    def __init__(self, e: Emitter, table: Table):
        self.e = e
        self.t = table
        self.ops_by_kind = {k: [op for op in table.operations if op.kind == k] for k in ROOT_OF}

    def field(self, op: Operation):
        root = self.e.s.types[ROOT_OF[op.kind]]
        return next(f for f in root.fields if f.name == op.name)

    def result_class(self, op: Operation) -> str:
        return self.e.class_name(self.field(op).type.named())

    def variables(self, op: Operation) -> list[tuple[str, TypeRef, bool]]:
        """(name, type, only when given) of the variables the method takes as parameters."""
        args = {a.name: a for a in self.field(op).args}
        if op.kind == "subscription":
            return [(v, args[v].type, optional) for v, optional in op.set_variables]
        fixed = {f.name for f in op.fixed}
        return [(a.name, a.type, False) for a in self.field(op).args if a.name not in fixed]

    def param_type(self, ref: TypeRef) -> str:
        vt = self.e.input_value_type(ref)
        return vt if ref.non_null else f"std::optional<{vt}>"

    def return_type(self, op: Operation) -> str:
        cls = self.result_class(op)
        if op.kind == "subscription":
            return f"QCoro::AsyncGenerator<SubscriptionEvent<{cls}>>"
        inner = {"list": f"std::vector<{cls}>", "object": cls, "object?": f"std::optional<{cls}>"}[op.decoding]
        return f"QCoro::Task<{inner}>"

    def parameters(self, op: Operation, with_defaults: bool) -> str:
        out = []  # (declaration, default or None)
        for name, ref, _ in self.variables(op):
            if member(name) in LOCALS:
                raise SdlError(f"operations table: line {op.line}: variable {name} clashes with a local name")
            out.append((f"{self.param_type(ref)} {member(name)}", None))
        for p in op.params:
            if p == "fields":
                out.append(("std::optional<Json> fields", "std::nullopt") if op.source == "fields?" else ("Json fields", None))
            else:
                out.append((f"std::optional<{OPTIONS_CLASS[op.kind]}> options", "std::nullopt"))
        # Only a trailing run of parameters can have defaults.
        texts = []
        trailing = True
        for declaration, default in reversed(out):
            trailing = trailing and default is not None
            texts.append(declaration + (f" = {default}" if with_defaults and trailing else ""))
        return ", ".join(reversed(texts))

    def comment(self, op: Operation) -> str:
        source = {"fields": "the caller's selection", "fields?": "the caller's selection, else the predefined entry",
                  "predefined": f"the predefined entry {op.table_key}", "select": "a selection fixed in the operation"}[op.source]
        result = {"list": "a list (null gives an empty list)", "object": "an object that must be there",
                  "object?": "an object or none"}[op.decoding]
        return f"    // {source[0].upper()}{source[1:]}; {result}.\n"

    # ------------------------------------------------------------------ header

    def header(self) -> str:
        e = self.e
        out = [e.note, "#pragma once\n\n#include <optional>\n#include <string>\n#include <vector>\n\n",
               "#include <qcoro/qcoroasyncgenerator.h>\n#include <qcoro/qcorotask.h>\n\n",
               '#include "app/graphql/graphql_client.h"\n#include "app/graphql/json.h"\n',
               '#include "app/graphql/operation_call.h"\n',
               f'#include "{e.inc}/schema_inputs.h"\n#include "{e.inc}/schema_types.h"\n\n', e.open_namespace()]
        for kind, cls in ROOT_OF.items():
            ops = self.ops_by_kind[kind]
            out.append(f"// The service's {kind} operations; static members only. The methods build their\n"
                       f"// document, variables and options anew on every call and keep nothing.\n"
                       f"class {cls} {{\npublic:\n    {cls}() = delete;\n\n"
                       f"    static GraphQLClient& client() {{ return {cls}Client::client(); }}\n")
            if kind == "query":
                out.append("    // Entry key -> {root field: selection}; built at the first read, read-only after.\n"
                           "    static const Json& predefinedQueries();\n")
            if kind == "mutation":
                out.append("    static const Json& predefinedMutations();\n")
            out.append("\n")
            for op in ops:
                out.append(self.comment(op))
                out.append(f"    static {self.return_type(op)} {member(op.name)}({self.parameters(op, True)});\n")
            out.append("};\n\n")
        out.append("namespace catalogue {\n\n"
                   "// Every operation's document as its method builds it, in table order, with\n"
                   "// `callerSelection` wherever the caller supplies the selection (the predefined entry\n"
                   "// where that is optional) and every possible variable of a subscription present.\n"
                   "struct Document {\n    std::string name;\n    std::string text;\n};\n"
                   "std::vector<Document> documents(const Json& callerSelection);\n\n"
                   "}  // namespace catalogue\n\n"
                   "// The table's selection of that name, for a caller's `fields`; throws\n"
                   "// std::out_of_range for a name the table does not hold.\n"
                   "const Json& namedSelection(const std::string& name);\n\n")
        out.append(f"}}  // namespace {e.ns}\n")
        return "".join(out)

    # ------------------------------------------------------------------ source

    def selection_expr(self, op: Operation, fields: str) -> str:
        if op.source == "fields":
            return f"{{*{fields}, false}}"
        table = "Query::predefinedQueries()" if op.kind == "query" else "Mutation::predefinedMutations()"
        predefined = f"call::SelectionRef{{predefinedEntry({table}, {cpp_string(op.table_key)}, {cpp_string(op.name)}), true}}"
        if op.source == "predefined":
            return predefined
        if op.source == "fields?":
            return f"{fields} ? call::SelectionRef{{*{fields}, false}} : {predefined}"
        return f"{{fixedSelection({cpp_string(op.name)}), false}}"

    def fixed_expr(self, op: Operation, f) -> str:
        arg = next(a for a in self.field(op).args if a.name == f.name)
        if f.kind == "null":
            return "Json()"
        if f.kind == "enum":
            return f"Json({self.e.class_name(arg.type.named())}::{member(f.value)})"
        if f.kind == "string":
            return f"Json({cpp_string(f.value)})"
        if f.kind == "bool":
            return "Json(true)" if f.value else "Json(false)"
        if f.kind == "int":
            return f"Json(int64_t({f.value}))"
        return f"Json({f.value!r})"

    def variables_code(self, op: Operation) -> str:
        out = ["    Json variables = Json::object();\n"]
        params = {name: (ref, optional) for name, ref, optional in self.variables(op)}
        fixed = {f.name: f for f in op.fixed}
        order = [v for v, _ in op.set_variables] if op.kind == "subscription" else [a.name for a in self.field(op).args]
        for name in order:
            key = cpp_string(name)
            if name in fixed:
                out.append(f"    variables[{key}] = {self.fixed_expr(op, fixed[name])};\n")
                continue
            ref, only_when_given = params[name]
            m = member(name)
            if ref.non_null:
                out.append(f"    variables[{key}] = {self.e.input_conversion(ref, m)};\n")
            elif only_when_given:
                out.append(f"    if ({m}) variables[{key}] = {self.e.input_conversion(ref, '*' + m)};\n")
            else:
                out.append(f"    variables[{key}] = {m} ? {self.e.input_conversion(ref, '*' + m)} : Json();\n")
        return "".join(out)

    def method(self, op: Operation) -> str:
        cls = ROOT_OF[op.kind]
        name = member(op.name)
        result = self.result_class(op)
        fields_ptr = "nullptr"
        if op.source == "fields":
            fields_ptr = "&fields"
        elif op.source == "fields?":
            fields_ptr = "fields ? &*fields : nullptr"
        out = [f"{self.return_type(op)} {cls}::{name}({self.parameters(op, False)}) {{\n", self.variables_code(op)]
        selection = f"select_{op.kind}_{op.name}({fields_ptr})"
        if op.kind == "subscription":
            out.append(f"    SubscriptionOptions sent{{call::subscriptionDocument(operations::subscription::{name}, "
                       f"{selection}.map, variables), normaliseVariables(variables)}};\n")
            if op.policies:
                out.append(f"    sent.fetchPolicy = FetchPolicy::{op.policies[0]};\n"
                           f"    sent.cacheRereadPolicy = CacheRereadPolicy::{op.policies[1]};\n")
            required = "true" if op.decoding == "object" else "false"
            out.append(f"    return call::events<{result}, {required}>(client().subscribe(std::move(sent)), "
                       f"{cpp_string(op.name)});\n}}\n\n")
            return "".join(out)
        caller = "std::move(options)" if op.takes_options else "std::nullopt"
        out.append(f"    auto sent = call::options<{OPTIONS_CLASS[op.kind]}>(call::document(operations::{op.kind}::{name}, "
                   f"{selection}), variables, {caller});\n")
        decoder = {"list": "list", "object": "required", "object?": "optional"}[op.decoding]
        out.append(f"    return call::{decoder}<{result}>(client().{CLIENT_CALL[op.kind]}(std::move(sent)), "
                   f"{cpp_string(op.name)});\n}}\n\n")
        return "".join(out)

    def source(self) -> str:
        e = self.e
        fixed = {op.name: op.selection for op in self.t.operations if op.source == "select"}
        # simdjson.h: the records' byte readers take part in overload resolution of fromJson.
        out = [e.note, f'#include "{e.inc}/schema_catalogue.h"\n\n#include "app/graphql/paged_answer.h"\n'
               '#include "app/graphql/selection.h"\n#include "app/graphql/simdjson.h"\n\n',
               e.open_namespace(), "namespace {\n\n",
               "// Operation name -> the selection fixed in that operation.\n"
               "const Json& fixedSelection(const char* name) {\n"
               f"    static const Json table = Json::parse({raw_json(fixed)});\n"
               "    return table.at(name);\n}\n\n"]
        for op in self.t.operations:
            arg = "const Json* fields" if op.source.startswith("fields") else "const Json*"
            out.append(f"call::SelectionRef select_{op.kind}_{op.name}({arg}) {{\n"
                       f"    return {self.selection_expr(op, 'fields')};\n}}\n\n")
        out.append("}  // namespace\n\n")
        out.append("const Json& Query::predefinedQueries() {\n"
                   f"    static const Json table = Json::parse({raw_json(self.t.predefined['query'])});\n"
                   "    return table;\n}\n\n"
                   "const Json& Mutation::predefinedMutations() {\n"
                   f"    static const Json table = Json::parse({raw_json(self.t.predefined['mutation'])});\n"
                   "    return table;\n}\n\n"
                   "const Json& namedSelection(const std::string& name) {\n"
                   f"    static const Json table = Json::parse({raw_json(self.t.selections)});\n"
                   "    return table.at(name);\n}\n\n")
        for op in self.t.operations:
            out.append(self.method(op))
        out.append("namespace catalogue {\n\nstd::vector<Document> documents(const Json& callerSelection) {\n"
                   "    std::vector<Document> out;\n")
        for op in self.t.operations:
            arg = "&callerSelection" if op.source == "fields" else "nullptr"
            sel = f"select_{op.kind}_{op.name}({arg})"
            name = member(op.name)
            if op.kind == "subscription":
                out.append(f"    out.push_back({{{cpp_string(op.name)}, call::subscriptionDocument(operations::subscription::{name}, "
                           f"{sel}.map, Json{{{', '.join(f'{{{cpp_string(a.name)}, true}}' for a in self.field(op).args)}}}).text}});\n")
            else:
                out.append(f"    out.push_back({{{cpp_string(op.name)}, call::document(operations::{op.kind}::{name}, {sel}).text}});\n")
        out.append("    return out;\n}\n\n}  // namespace catalogue\n\n")
        out.append(f"}}  // namespace {e.ns}\n")
        out.append(self.paged_answers())
        return "".join(out)

    def paged_answers(self) -> str:
        def strings(path):
            return "{" + ", ".join(cpp_string(step) for step in path) + "}"
        rows = "".join(f"        {{{cpp_string(op.name)}, {{{strings(op.page[0])}, {strings(op.page[1])}}}}},\n"
                       for op in self.t.operations if op.page)
        return ("\nconst vennari::graphql::PagedAnswers& vennari::graphql::pagedAnswers() {\n"
                f"    static const PagedAnswers table{{\n{rows}    }};\n"
                "    return table;\n}\n")


def emit(e: Emitter, table: Table) -> dict[str, str]:
    c = CatalogueEmitter(e, table)
    return {"schema_catalogue.h": c.header(), "schema_catalogue.cpp": c.source()}
