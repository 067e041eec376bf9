"""Tests of the GraphQL generator: the schema reader's checks and the C++ it writes.

Run with /usr/bin/python3 -m unittest from this folder, or through CTest. The last test compiles
the output for a small schema with the C++ compiler when one is given in CXX, so that what the
generator writes for every kind of field is known to build and behave.
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "graphql_codegen"))

import catalogue  # noqa: E402
import catalogue_emit  # noqa: E402
import cpp_emit  # noqa: E402
import graphql_codegen  # noqa: E402
import records  # noqa: E402
import sdl  # noqa: E402

DIRECTIVES = textwrap.dedent("""
    directive @className(name: String!) on OBJECT | INPUT_OBJECT | ENUM
    directive @fixed on INPUT_FIELD_DEFINITION
    directive @always on INPUT_FIELD_DEFINITION | FIELD_DEFINITION
    directive @get(required: Boolean = false) on INPUT_FIELD_DEFINITION
    directive @fromJson on INPUT_OBJECT
    directive @readRequired on INPUT_FIELD_DEFINITION
    directive @typename on OBJECT
    directive @extends(class: String!) on OBJECT
    directive @defaultNow on FIELD_DEFINITION
    directive @notKept on FIELD_DEFINITION | INPUT_FIELD_DEFINITION
    directive @sendOnly on ENUM
    scalar AWSDateTime
    scalar AWSJSON
""")


def emit(schema_text: str) -> dict:
    return cpp_emit.emit_all(sdl.parse(DIRECTIVES + schema_text), "ns", "gen", "test.graphql")


class ReaderTest(unittest.TestCase):
    def test_reads_definitions_in_order_with_defaults_and_directives(self):
        s = sdl.parse(DIRECTIVES + textwrap.dedent('''
            "An enum."
            enum Color { RED green_ish }
            input Paint @className(name: "PaintArgs") {
              color: Color! = RED @fixed
              tags: [String]
              """a
                block"""
              note: String
              n: Int = -3
            }
        '''))
        self.assertEqual(s.types["Color"].values, ["RED", "green_ish"])
        paint = s.types["Paint"]
        self.assertEqual([f.name for f in paint.fields], ["color", "tags", "note", "n"])
        self.assertEqual(paint.fields[0].default.value, "RED")
        self.assertTrue(paint.fields[0].type.non_null)
        self.assertTrue(paint.fields[1].type.is_list)
        self.assertFalse(paint.fields[1].type.of.non_null)
        self.assertEqual(paint.fields[3].default.value, -3)
        self.assertEqual(paint.directive("className").args["name"].value, "PaintArgs")

    def test_schema_problems_name_their_line(self):
        cases = [
            ("type T { a: Missing }", "unknown type Missing"),
            ("enum E { A A }", "repeated"),
            ("input I { a: Int @nope }", "unknown directive @nope"),
            ("input I { a: Int @typename }", "not allowed"),
            ("input I { a: Int! @fixed }", "needs a default"),
            ("enum E { A }\ninput I { e: E = B }", "not a value of E"),
            ("input I { a: Int = \"x\" }", "does not fit Int"),
            ("input I { a: Int! = null }", "null default"),
            ("type T { a: Int a: Int }", "defined twice"),
            ("interface X { a: Int }", "not supported"),
            ("type T implements X { a: Int }", "interfaces are not supported"),
            ("type T { a: Int }\ninput I { t: T }", "output type"),
            ("type T { a: Int }\ntype T { b: Int }", "defined twice"),
            ("type T {\n}", "at least one field"),
            ('input I { s: String = "unterminated }', "unterminated"),
            ("type T @extends { a: Int }", "needs its argument class"),
            ("type T { rows: [AWSJSON!] }", "AWSJSON list items must be nullable"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(sdl.SdlError) as caught:
                    emit(text)
                self.assertIn(message, str(caught.exception))
                self.assertRegex(str(caught.exception), r"line \d+")

    def test_cycles_between_records_are_refused(self):
        with self.assertRaises(sdl.SdlError) as caught:
            emit("type A { b: B }\ntype B { a: A }")
        self.assertIn("cycle", str(caught.exception))


class OutputTest(unittest.TestCase):
    def test_enums_get_unknown_and_readers_only_when_read(self):
        out = emit("enum Sort @sendOnly { ASC DESC }\nenum Role { ADMIN }")["schema_enums.h"]
        self.assertIn("enum class Sort : uint8_t { ASC, DESC, Unknown };", out)
        self.assertIn("enum class Role : uint8_t { ADMIN, Unknown };", out)
        self.assertIn("fromJsonRole(", out)
        self.assertNotIn("fromJsonSort(", out)
        self.assertIn("static constexpr bool readable = false;", out)

    def test_input_keys_in_field_order_with_the_writing_rules(self):
        out = emit(textwrap.dedent('''
            enum E { A B }
            input Inner { x: Int! }
            input Outer {
              opt: String
              fixed: E! = B @fixed
              req: Inner!
              always: String @always
              dropNulls: [E]
              skipped: Int @notKept
            }
        '''))
        source = out["schema_inputs.cpp"]
        body = source[source.index("InputOuter::InputOuter"):]
        order = [body.index(k) for k in ('"opt"', '"fixed"', '"req"', '"always"', '"dropNulls"')]
        self.assertEqual(order, sorted(order))
        self.assertNotIn('"skipped"', body)
        self.assertIn('_data["fixed"] = enumToJson(E::B);', body)
        self.assertIn('else _data["always"] = nullptr;', body)
        header = out["schema_inputs.h"]
        self.assertIn("input::Required<InputInner> req;", header)
        self.assertIn("std::optional<std::vector<std::optional<E>>> dropNulls;", header)
        self.assertLess(header.index("class InputInner"), header.index("class InputOuter"))

    def test_records_and_operations(self):
        out = emit(textwrap.dedent('''
            type Err { code: String! }
            type R @typename @extends(class: "Result") { ok: Boolean!, errors: [Err!], at: AWSDateTime!, j: AWSJSON, class: String }
            type Query { r(id: ID!, tags: [String!]): R }
            type Mutation { m: R }
        '''))
        header = out["schema_types.h"]
        self.assertIn("struct R : Result {", header)
        self.assertIn("std::string typeName;", header)
        self.assertIn("std::optional<std::vector<Err>> errors;", header)
        self.assertIn("DateTime at;", header)
        self.assertIn("std::optional<std::string> class_;", header)  # keywords get an underscore
        ops = out["schema_operations.h"]
        self.assertIn('inline constexpr VariableDeclaration rVariables[] = {{"id", "ID!"}, {"tags", "[String!]"}};', ops)
        self.assertIn('inline constexpr Operation m{OperationKind::Mutation, "m", {}, "R"};', ops)

    def test_unchanged_files_are_not_rewritten(self):
        with tempfile.TemporaryDirectory() as d:
            schema = os.path.join(d, "s.graphql")
            with open(schema, "w") as f:
                f.write(DIRECTIVES + "enum E { A }\n")
            first = graphql_codegen.generate(schema, os.path.join(d, "out"), "ns", "gen")
            second = graphql_codegen.generate(schema, os.path.join(d, "out"), "ns", "gen")
            self.assertEqual(len(first), 6)
            self.assertEqual(second, [])
            self.assertEqual(graphql_codegen.main(["--schema", os.path.join(d, "missing.graphql"), "--out", d])
                             if os.path.exists(os.path.join(d, "missing.graphql")) else 1, 1)

    def test_command_line_reports_schema_errors(self):
        with tempfile.TemporaryDirectory() as d:
            schema = os.path.join(d, "bad.graphql")
            with open(schema, "w") as f:
                f.write("type T { a: Nope }\n")
            result = subprocess.run([sys.executable, os.path.join(ROOT, "tools/graphql_codegen/graphql_codegen.py"),
                                     "--schema", schema, "--out", d], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("line 1: unknown type Nope", result.stderr)


OPERATIONS_SCHEMA = DIRECTIVES + textwrap.dedent("""
    enum Sort @sendOnly { ASC DESC }
    input F { a: String }
    type R @typename { id: ID! }
    input Pagination { rows: Int! pgnum: Int! }
    input PageInput { pagination: Pagination! }
    type Page @typename { total: Int rows: [R] }
    type Query {
      one(id: ID!, sort: Sort, limit: Int): R
      many(filter: F): [R]
      pages(input: PageInput!): Page
      first(limit: Int): [R]
    }
    type Mutation { change(id: ID!): R }
    type Subscription { feed(customerId: String, userId: String): R }
""")


class OperationTableTest(unittest.TestCase):
    TABLE = textwrap.dedent("""
        block head { __typename id }
        query one: fixed(sort: ASC, limit: 5) predefined object?
        query many: options fields list
        query pages: page("input.pagination.rows", "rows") fields object?
        query first: page("limit", "") fields list
        mutation change: fields? object
        subscription feed(customerId userId?): select { &head } object? policies(noCache ignoreAll)
        predefined query One { &head extra { x } }
        predefined mutation Change { &head }
        selection manyRow { &head name }
    """)

    def table(self, text=None):
        schema = sdl.parse(OPERATIONS_SCHEMA)
        t = catalogue.parse(text if text is not None else self.TABLE)
        catalogue.check(t, schema)
        return schema, t

    def test_reads_entries_blocks_and_tables_in_order(self):
        _, t = self.table()
        one, many, pages, first, change, feed = t.operations
        # A query that takes a size but answers no list (one) has no page to state.
        self.assertEqual((one.page, pages.page, first.page),
                         (None, (["input", "pagination", "rows"], ["rows"]), (["limit"], [])))
        self.assertEqual((one.source, one.decoding, [f.name for f in one.fixed]), ("predefined", "object?", ["sort", "limit"]))
        self.assertEqual((many.params, many.decoding), (["options", "fields"], "list"))
        self.assertEqual(change.source, "fields?")
        self.assertEqual((feed.set_variables, feed.policies), ([("customerId", False), ("userId", True)], ("noCache", "ignoreAll")))
        self.assertEqual(list(t.predefined["query"]["One"]["one"]), ["__typename", "id", "extra"])
        # A block's entries are copies: changing one use leaves the other alone.
        self.assertIsNot(t.predefined["query"]["One"]["one"], t.predefined["mutation"]["Change"]["change"])
        self.assertEqual(feed.selection, {"__typename": True, "id": True})
        self.assertEqual(t.selections, {"manyRow": {"__typename": True, "id": True, "name": True}})

    def test_generated_methods_hold_the_fixed_values_and_only_set_variables(self):
        schema, t = self.table()
        files = catalogue_emit.emit(cpp_emit.Emitter(schema, "ns", "gen", "test.graphql"), t)
        source = files["schema_catalogue.cpp"]
        self.assertIn('variables["sort"] = Json(Sort::ASC);', source)
        self.assertIn('variables["limit"] = Json(int64_t(5));', source)
        self.assertIn('if (userId) variables["userId"] = Json(*userId);', source)
        self.assertIn("sent.fetchPolicy = FetchPolicy::noCache;", source)
        self.assertIn('{"pages", {{"input", "pagination", "rows"}, {"rows"}}},\n'
                      '        {"first", {{"limit"}, {}}},\n', source)
        self.assertIn('Json::parse(R"json({"manyRow":{"__typename":true,"id":true,"name":true}})json")', source)
        header = files["schema_catalogue.h"]
        self.assertIn("const Json& namedSelection(const std::string& name);", header)
        self.assertIn("static QCoro::Task<std::optional<R>> one(std::string id);", header)
        self.assertIn("many(std::optional<InputF> filter, std::optional<CustomQueryOptions> options, Json fields)", header)

    def test_table_problems_are_refused(self):
        pages = 'query pages: page("input.pagination.rows", "rows") fields object?\n'
        first = 'query first: page("limit", "") fields list\n'
        base = ("query many: fields list\n" + pages + first +
                "mutation change: fields object\nsubscription feed: fields object?\n")
        cases = [
            ("query one: predefined object?\n" + base, "no predefined entry One"),
            ("query one: fields object?\n" + base.replace("query many: fields list\n", ""), "query many of the schema has no entry"),
            ("query one: fixed(nope: 1) fields object?\n" + base, "fixed nope is no variable"),
            ("query one: fixed(sort: UP) fields object?\n" + base, "UP is no value of Sort"),
            ("query one: fields object? fields\n" + base, "a second selection source"),
            ("query one: fields\n" + base, "no decoding"),
            ("query one: select { a &missing } object?\n" + base, "unknown block"),
            ("query one: select { a a } object?\n" + base, "'a' repeats"),
            ("query one: fields object?\nquery one: fields object?\n" + base, "listed twice"),
            ("query one: fields object?\nselection row { a }\nselection row { b }\n" + base,
             "selection 'row' defined twice"),
            ("query one: fields object?\n" + base + "query gone: fields object\n", "no such root field"),
            ("query one: fields object?\n" + base.replace("feed: fields object?", "feed(nobody): fields object?"),
             "nobody is no variable of the subscription"),
            ("query one: fields object?\n" + base.replace(pages, "query pages: fields object?\n"),
             "pages: takes a page size but states no page"),
            ("query one: fields object?\n" + base.replace(first, "query first: fields list\n"),
             "first: takes a page size but states no page"),
            ("query one: fields object?\n" + base.replace('"input.pagination.rows"', '"input.rows"'),
             "page size input.rows is no variable"),
            ("query one: fields object?\n" + base.replace('"input.pagination.rows"', '"input.pagination"'),
             "page size input.pagination is no Int"),
            ("query one: fields object?\n" + base.replace('"rows") fields', '"items") fields'),
             "page list items is no field of the answer"),
            ("query one: fields object?\n" + base.replace('"rows") fields', '"total") fields'),
             "page list total is no list"),
            ("query one: fields object?\n" + base.replace('page("limit", "")', 'page("limit", "x")'),
             "page list x is no field of the answer"),
            ("query one: fields object?\n" + base.replace("mutation change: fields", 'mutation change: page("id", "") fields'),
             "only a query answers pages"),
            ("query one: fields object?\n" + base.replace('page("limit", "")', 'page(limit, "")'),
             "page takes two quoted paths"),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(sdl.SdlError) as caught:
                    self.table(text)
                self.assertIn(message, str(caught.exception))


RECORDS = textwrap.dedent("""
    # not kept: a blank line follows

    group calls namespace ns::calls
    include <nlohmann/json.hpp>
    declare struct Call;

    # An owned part.
    record RPart
      label String?
    end

    record RCall
      id String primary
      # Read newest first.
      createdAt Timestamp indexed
      text String fullText
      count Int = 3
      ratio Float? = 0.5
      seen Boolean = true
      tags [String]
      urls [String?]
      typename/typename_ String
      part RPart?
      parts [RPart]
      # Converts back.
      method Call toEntity() const;
    end
""")


MAPPED = textwrap.dedent("""
    group calls namespace vennari::ns
    declare namespace vennari::ns {
    declare struct Part;
    declare struct Call;
    declare }
    mapping "entities.h"

    record RPart
      maps Part
      json
      label String?
      weight Float? | none json omit
    end

    record RCall
      # Converts both ways.
      maps Call afterRead readSteps afterWrite writeSteps
      json order seconds id seen tags note origin size part parts
      id String primary
      seconds Float? | duration json secs
      seen Boolean
      tags [String?]
      note String? | written json null
      origin String? | read
      size Int? | via storedSize readSize
      part RPart?
      parts [RPart]
      extra String? | none json omit
    end

    record RLog
      maps Call write
      id String primary
    end
""")


class RecordsTableTest(unittest.TestCase):
    def test_members_and_schema_follow_the_table_in_order(self):
        files = records.emit(records.parse(RECORDS), "gen", "records.table")
        self.assertEqual(sorted(files),
                         ["records/calls.cpp", "records/calls.h", "records/calls_mapping.cpp"])
        header, source = files["records/calls.h"], files["records/calls.cpp"]
        self.assertIn("namespace ns::calls {", header)
        self.assertNotIn("not kept", header)
        self.assertIn("// An owned part.\nstruct RPart {\n    std::optional<std::string> label;", header)
        members = [
            "    std::string id;",
            "    // Read newest first.\n    storage::Timestamp createdAt{};",
            "    std::string text;",
            "    int64_t count = 3;",
            "    std::optional<double> ratio = 0.5;",
            "    bool seen = true;",
            "    std::vector<std::string> tags;",
            "    std::vector<std::optional<std::string>> urls;",
            "    std::string typename_;",
            "    std::optional<RPart> part;",
            "    std::vector<RPart> parts;",
        ]
        self.assertIn("struct RCall {\n" + "\n".join(members) + "\n\n", header)
        self.assertIn("static const storage::Schema<RCall>& schema();\n"
                      "    // Converts back.\n    Call toEntity() const;\n"
                      "    friend bool operator==(const RCall&, const RCall&) = default;", header)
        self.assertIn('#include "app/app_storage/object_db/schema.h"\n#include <nlohmann/json.hpp>\n'
                      "\nstruct Call;\n\nnamespace ns::calls {", header)
        self.assertIn('#include "gen/records/calls.h"', source)
        adds = [
            '        .add("id", &R::id, storage::Key::primary)',
            '        .add("createdAt", &R::createdAt, storage::Key::indexed)',
            '        .add("text", &R::text, storage::Key::fullText)',
            '        .add("count", &R::count)',
            '        .add("ratio", &R::ratio)',
            '        .add("seen", &R::seen)',
            '        .add("tags", &R::tags)',
            '        .add("urls", &R::urls)',
            '        .add("typename", &R::typename_)',
            '        .add("part", &R::part)',
            '        .add("parts", &R::parts);',
        ]
        self.assertIn('storage::Schema<R>("RCall")\n' + "\n".join(adds) + "\n    return s;", source)

    def test_mapped_records_convert_each_member_as_the_table_says(self):
        files = records.emit(records.parse(MAPPED), "gen", "records.table")
        header, source = files["records/calls.h"], files["records/calls_mapping.cpp"]
        self.assertIn("    // Converts both ways.\n    Call toEntity() const;", header)
        self.assertIn("RCall toRCall(const Call& entity);", header)
        self.assertIn("RLog toRLog(const Call& entity);", header)
        self.assertNotIn("Call toEntity() const;\n    friend bool operator==(const RLog&", header)
        self.assertIn('#include "gen/records/calls.h"', source)
        self.assertIn('#include "app/app_storage/object_db/record_mapping.h"\n#include "entities.h"',
                      source)
        to_entity = [
            "Call RCall::toEntity() const {",
            "    Call e{};",
            "    vennari::storage::mapping::assign(e.id, id);",
            "    vennari::storage::mapping::assign(e.duration, seconds);",
            "    vennari::storage::mapping::assign(e.seen, seen);",
            "    vennari::storage::mapping::assign(e.tags, tags);",
            "    vennari::storage::mapping::assign(e.origin, origin);",
            "    e.size = readSize(size);",
            "    vennari::storage::mapping::assign(e.part, part);",
            "    vennari::storage::mapping::assign(e.parts, parts);",
            "    readSteps(*this, e);",
            "    return e;",
        ]
        self.assertIn("\n".join(to_entity), source)
        to_record = [
            "RCall toRCall(const Call& e) {",
            "    RCall r{};",
            "    vennari::storage::mapping::assign(r.id, e.id);",
            "    vennari::storage::mapping::assign(r.seconds, e.duration);",
            "    vennari::storage::mapping::assign(r.seen, e.seen);",
            "    vennari::storage::mapping::assign(r.tags, e.tags);",
            "    vennari::storage::mapping::assign(r.note, e.note);",
            "    r.size = storedSize(e.size);",
            "    vennari::storage::mapping::assign(r.part, e.part);",
            "    vennari::storage::mapping::assign(r.parts, e.parts);",
            "    writeSteps(e, r);",
            "    return r;",
        ]
        self.assertIn("\n".join(to_record), source)
        self.assertNotIn("weight", source)
        self.assertNotIn("extra", source)
        self.assertIn("    nlohmann::ordered_json toJson() const;", header)
        self.assertIn('#include <nlohmann/json_fwd.hpp>', header)
        self.assertIn('    vennari::storage::json::put(m, "secs", seconds);\n'
                      '    vennari::storage::json::put(m, "id", id);', source)
        self.assertIn('    vennari::storage::json::putOrNull(m, "note", note);', source)
        self.assertNotIn("RLog::toEntity", source)
        # A group without entities still has its (empty) mapping source.
        plain = records.emit(records.parse(RECORDS), "gen", "records.table")
        self.assertNotIn("toEntity() const {", plain["records/calls_mapping.cpp"])

    def test_table_problems_are_refused_with_their_line(self):
        def table(*lines):
            return "group g namespace ns\n" + "\n".join(lines) + "\n"
        cases = [
            ("record R\n  a String\nend\n", "record outside a group"),
            (table("record R", "  a Str", "end"), "unknown type Str"),
            (table("record R", "  a RLater?", "end", "record RLater", "  b Int", "end"),
             "unknown type RLater"),
            (table("record P", "  b Int", "end", "record R", "  p P", "end"), "a link is optional"),
            (table("record R", "  a [Int]?", "end"), "never optional"),
            (table("record R", "  a String primary", "  b String primary", "end"),
             "more than one primary key"),
            (table("record R", "  a Int fullText", "end"), "full-text key needs a String"),
            (table("record R", "  a Int unique", "end"), "unknown key unique"),
            (table("record R", "  a Int = true", "end"), "does not fit Int"),
            (table("record R", "  a Int = 1.5", "end"), "does not fit Int"),
            (table("record R", "  a String = x", "end"), "is not a boolean or a number"),
            (table("record R", "  a Boolean", "  a Int", "end"), "property a repeated"),
            (table("record R", "  a Boolean", "  b/a Int", "end"), "member a repeated"),
            (table("record P", "  b Int", "end", "record R", "  p [P?]", "end"),
             "may be absent are scalars"),
            (table("record R", "  a Int", "end", "record R", "  a Int", "end"), "record R repeated"),
            (table("record R", "  a Int"), "has no end"),
            (table("record R", "end"), "has no properties"),
            (table("group h", "record R", "  a Int", "end"), "expected 'group NAME namespace NS'"),
            (table("record R", "  a Int", "end", "include <x.h>"), "belongs at the top of a group"),
            (table("include x.h"), "expected include <HEADER>"),
            (table("record R", "  a Int", "  method int f() const", "end"), "expected 'method"),
            (table("record R", "  a Int | b", "end"), "maps properties but no entity"),
            (table('mapping "e.h"', "record R", "  a Int", "  maps E", "end"),
             "maps belongs before the properties"),
            (table('mapping "e.h"', "record R", "  maps E", "  maps F", "  a Int", "end"),
             "has two entities"),
            (table("record R", "  maps E", "  a Int", "end"), "has no mapping header"),
            (table('mapping "e.h"', "record R", "  maps E read afterWrite f", "  a Int", "end"),
             "a step after a direction the record does not map"),
            (table('mapping "e.h"', "record R", "  maps E sideways", "  a Int", "end"),
             "expected 'maps TYPE"),
            (table('mapping "e.h"', "record R", "  maps E", "  a Int | b c", "end"),
             "expected '| [MEMBER]"),
            (table('mapping "e.h"', "record R", "  maps E", "  a Int | via f", "end"),
             "expected '| [MEMBER]"),
            (table('mapping "e.h"', "record R", "  maps E", "  a Int | b none", "end"),
             "is not mapped has no member"),
            (table('mapping "e.h"', "record R", "  maps E", "  a Int", "  b Int | a", "end"),
             "entity member a mapped twice"),
            (table('mapping "e.h"', "record P", "  b Int", "end", "record R", "  maps E",
                   "  p P?", "end"), "P has no mapping from an entity"),
            (table('mapping "e.h"', "record P", "  maps F write", "  b Int", "end", "record R",
                   "  maps E", "  p [P]", "end"), "P has no mapping to an entity"),
            (table('mapping "e.h"', "record R", "  maps E", "  a Int",
                   "  method E toEntity() const;", "end"), "declares toEntity by hand"),
            (table("mapping e.h"), "expected mapping <HEADER>"),
            (table("record R", "  a Int | json omit", "end"), "json rules but no json line"),
            (table("record R", "  json", "  json", "  a Int", "end"), "has two json lines"),
            (table("record R", "  json sorted", "  a Int", "end"), "expected 'json [order"),
            (table("record R", "  json order a", "  a Int", "  b Int", "end"),
             "json order must list each written property once"),
            (table("record R", "  json", "  a Int | json null", "end"),
             "only an optional property is written as null"),
            (table("record P", "  b Int", "end", "record R", "  json", "  p P?", "end"),
             "P has no json line"),
            (table("record R", "  json", "  a Int", "  method int toJson() const;", "end"),
             "declares toJson by hand"),
            (table("record R", "  json", "  a Int | json", "end"), "expected '| [MEMBER]"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(sdl.SdlError) as caught:
                    records.parse(text)
                self.assertIn(message, str(caught.exception))
                self.assertRegex(str(caught.exception), r"line \d+")

    def test_command_line_writes_each_group_once(self):
        with tempfile.TemporaryDirectory() as d:
            table = os.path.join(d, "records.table")
            with open(table, "w") as f:
                f.write(RECORDS)
            out = os.path.join(d, "out")
            self.assertEqual(graphql_codegen.main(["--records", table, "--out", out]), 0)
            self.assertTrue(os.path.exists(os.path.join(out, "records", "calls.h")))
            self.assertEqual(graphql_codegen.generate_records(table, out, "app/graphql/generated"),
                             [])
            with open(table, "a") as f:
                f.write("record RBad\n  a Nope\nend\n")
            result = subprocess.run(
                [sys.executable, os.path.join(ROOT, "tools/graphql_codegen/graphql_codegen.py"),
                 "--records", table, "--out", out], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("records.table: line 30: unknown type Nope", result.stderr)


@unittest.skipUnless(os.environ.get("CXX_FOR_CODEGEN_TEST"), "no C++ compiler given")
class CompileTest(unittest.TestCase):
    """Generates a schema holding every field kind and runs a small program against the output."""

    SCHEMA = DIRECTIVES + textwrap.dedent('''
        enum Mood { HAPPY sad }
        input Leaf { n: Int!, f: Float }
        input Tree @fromJson {
          name: String @readRequired @get(required: true)
          level: Int
          ratio: Float
        }
        input Forest {
          mood: Mood!
          fixedList: [Mood!]! = [sad, HAPPY] @fixed
          leaves: [Leaf]
          leaf: Leaf
          names: [String!]!
          nothing: String @always
        }
        type Cell { v: Float!, w: Float, list: [Float!] }
        type Row @typename { cells: [Cell!]!, mood: Mood, moods: [Mood], at: AWSDateTime, seen: AWSDateTime @defaultNow @always, blob: AWSJSON, rows: [AWSJSON] }
        type Query { row(id: ID): Row }
    ''')

    PROGRAM = textwrap.dedent(r'''
        #include <cassert>
        #include <iostream>
        #include "gen/schema_inputs.h"
        #include "gen/schema_types.h"
        #include "gen/schema_operations.h"
        #include "app/graphql/decode.h"
        using namespace vennari::graphql;
        using namespace ns;
        int main() {
            Forest f({.mood = Mood::sad, .leaves = std::vector<std::optional<InputLeaf>>{InputLeaf({.n = 1}), std::nullopt},
                      .names = {"a", "b"}});
            std::cout << f.toJson().dump() << "\n";
            std::cout << InputTree::fromJson(Json::parse(R"({"level":2,"name":"x"})")).toJson().dump() << "\n";
            const char* text = R"({"__typename":"Row","cells":[{"v":3,"list":[1,2.5]}],"moods":["sad",null,"x"],"blob":"{\"k\":1}","rows":[{"a":[1]},null,"{\"b\":2}",7]})";
            Row a = decodeRecord<Row>(text);
            Row b = Row::fromJson(Json::parse(text));
            assert(a.seen.has_value() && b.seen.has_value());
            b.seen = a.seen;
            assert(a == b);
            a.seen.reset();
            std::cout << a.toJson().dump() << "\n";
            // A required list that is absent decodes as empty and is written back as [].
            Row empty = decodeRecord<Row>(R"({"__typename":"R","seen":"2024-01-01T00:00:00Z"})");
            std::cout << empty.toJson().dump() << "\n";
            std::cout << operations::head(operations::query::row);
            return 0;
        }
    ''').replace("Forest f(", "InputForest f(")

    def test_generated_code_builds_and_behaves(self):
        cxx = os.environ["CXX_FOR_CODEGEN_TEST"]
        with tempfile.TemporaryDirectory() as d:
            schema = os.path.join(d, "s.graphql")
            with open(schema, "w") as f:
                f.write(self.SCHEMA)
            graphql_codegen.generate(schema, os.path.join(d, "gen"), "ns", "gen")
            main = os.path.join(d, "main.cpp")
            with open(main, "w") as f:
                f.write(self.PROGRAM)
            runtime = [os.path.join(ROOT, "app/graphql", n) for n in
                       ("aws_scalars.cpp", "date_time.cpp", "json.cpp", "simd_view.cpp",
                        "answer_data.cpp", "variables.cpp", "selection.cpp")]
            exe = os.path.join(d, "prog")
            # Each source is compiled on its own, all at once: one after another they took most of
            # the unit tests' longest minute. The build's compiler cache, when given, serves the
            # runtime's sources, which are the same from run to run.
            launcher = [c for c in os.environ.get("CXX_LAUNCHER_FOR_CODEGEN_TEST", "").split(";") if c]
            sources = [main, os.path.join(d, "gen/schema_inputs.cpp"), os.path.join(d, "gen/schema_types.cpp"), *runtime]
            objects = [os.path.join(d, f"{i}.o") for i in range(len(sources))]

            def compile_one(source, obj):
                return subprocess.run([*launcher, cxx, "-std=c++20", "-Wall", "-Wextra", "-Werror",
                                       "-Wno-missing-field-initializers", "-I", ROOT, "-I", d, "-c", source, "-o", obj],
                                      capture_output=True, text=True)

            with concurrent.futures.ThreadPoolExecutor(max_workers=len(sources)) as pool:
                compiled = list(pool.map(compile_one, sources, objects))
            for source, result in zip(sources, compiled):
                self.assertEqual(result.returncode, 0, f"{source}: {result.stderr[-4000:]}")
            build = subprocess.run([cxx, *objects, "-lsimdjson", "-o", exe], capture_output=True, text=True)
            self.assertEqual(build.returncode, 0, build.stderr[-4000:])
            run = subprocess.run([exe], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.split("\n")
            self.assertEqual(lines[0], '{"mood":{"value":"sad"},"fixedList":[{"value":"sad"},{"value":"HAPPY"}],'
                                       '"leaves":[{"n":1}],"names":["a","b"],"nothing":null}')
            self.assertEqual(lines[1], '{"name":"x","level":2}')
            self.assertEqual(lines[2], '{"__typename":"Row","cells":[{"v":3.0,"list":[1.0,2.5]}],'
                                       '"moods":[{"value":"sad"},null,{"value":"Unknown"}],"seen":null,"blob":"{\\"k\\":1}",'
                                       '"rows":["{\\"a\\":[1]}",null,"{\\"b\\":2}",null]}')
            self.assertEqual(lines[3], '{"__typename":"R","cells":[],"seen":"2024-01-01T00:00:00.000Z"}')
            self.assertEqual(lines[4], "query row($id: ID) {")


    ENTITIES = textwrap.dedent(r'''
        #pragma once
        #include <cstdint>
        #include <optional>
        #include <string>
        #include <vector>
        #include "gen/records/calls.h"
        namespace vennari::ns {
        struct Part { std::optional<std::string> label; std::optional<double> weight; };
        struct Call {
            std::string id;
            std::optional<std::int64_t> duration;
            std::optional<bool> seen;
            std::vector<std::string> tags;
            std::optional<std::string> note, origin;
            int size = 0;
            std::optional<Part> part;
            std::optional<std::vector<Part>> parts;
            std::string steps;
        };
        inline std::optional<int64_t> storedSize(int size) { return size * 10; }
        inline int readSize(const std::optional<int64_t>& size) { return static_cast<int>(size.value_or(-1)); }
        inline void readSteps(const RCall& r, Call& e) { e.steps = "read " + r.id; }
        inline void writeSteps(const Call& e, RCall& r) { r.extra = "written " + e.id; }
        }
    ''')

    MAPPING_PROGRAM = textwrap.dedent(r'''
        #include <iostream>
        #include <nlohmann/json.hpp>
        #include "entities.h"
        using namespace vennari::ns;
        static void show(const RCall& r) {
            std::cout << r.id << "|" << (r.seconds ? std::to_string(*r.seconds) : "-") << "|"
                      << r.seen << "|" << r.tags.size() << (r.tags.empty() || !r.tags[0] ? "" : *r.tags[0]) << "|"
                      << r.note.value_or("-") << "|" << r.origin.value_or("-") << "|"
                      << (r.size ? std::to_string(*r.size) : "-") << "|"
                      << (r.part ? r.part->label.value_or("?") : "-") << "|" << r.parts.size() << "|"
                      << r.extra.value_or("-") << "\n";
        }
        static void show(const Call& e) {
            std::cout << e.id << "|" << (e.duration ? std::to_string(*e.duration) : "-") << "|"
                      << (e.seen ? (*e.seen ? "1" : "0") : "-") << "|" << e.tags.size()
                      << (e.tags.empty() ? "" : "[" + e.tags[0] + "]") << "|"
                      << e.note.value_or("-") << "|" << e.origin.value_or("-") << "|" << e.size << "|"
                      << (e.part ? e.part->label.value_or("?") + (e.part->weight ? "w" : "") : "-") << "|"
                      << (e.parts ? std::to_string(e.parts->size()) : "-") << "|" << e.steps << "\n";
        }
        int main() {
            Call full{.id = "c1", .duration = 7, .seen = true, .tags = {"a", "b"}, .note = "n",
                      .origin = "o", .size = 4, .part = Part{"p", 2.5},
                      .parts = std::vector<Part>{{"x", 1.0}, {"y", std::nullopt}}};
            show(toRCall(full));
            show(toRCall(Call{.id = "c2"}));
            RCall r;
            r.id = "r1";
            r.seconds = 9.75;
            r.tags = {std::nullopt, std::string("t")};
            r.note = "n";
            r.origin = "o";
            r.part = RPart{.label = "l", .weight = 3.0};
            r.parts = {RPart{}, RPart{}, RPart{}};
            show(r.toEntity());
            RCall bare;
            bare.id = "r2";
            show(bare.toEntity());
            std::cout << r.toJson().dump() << "\n" << bare.toJson().dump() << "\n";
            return 0;
        }
    ''')

    def test_record_mappings_build_and_convert(self):
        cxx = os.environ["CXX_FOR_CODEGEN_TEST"]
        with tempfile.TemporaryDirectory() as d:
            for name, text in (("entities.h", self.ENTITIES), ("main.cpp", self.MAPPING_PROGRAM)):
                with open(os.path.join(d, name), "w") as f:
                    f.write(text)
            files = records.emit(records.parse(MAPPED), "gen", "records.table")
            os.makedirs(os.path.join(d, "gen", "records"))
            for name, text in files.items():
                with open(os.path.join(d, "gen", name), "w") as f:
                    f.write(text)
            exe = os.path.join(d, "prog")
            # The mapping needs the record types only, not their tables' code.
            build = subprocess.run([cxx, "-std=c++20", "-Wall", "-Wextra", "-Werror", "-Wno-missing-field-initializers", "-I", ROOT, "-I", d,
                                    os.path.join(d, "main.cpp"), os.path.join(d, "gen/records/calls_mapping.cpp"),
                                    "-o", exe], capture_output=True, text=True)
            self.assertEqual(build.returncode, 0, build.stderr[-4000:])
            run = subprocess.run([exe], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout.split("\n"), [
                # Renamed, absent-to-plain, plain-to-optional, texts item by item, written only,
                # the hand-written value conversion, links and lists of links, the last step.
                "c1|7.000000|1|2a|n|-|40|p|2|written c1",
                "c2|-|0|0|-|-|0|-|0|written c2",
                # A real reads toward zero, absent text items as empty, a read-only member, links
                # by their mapping (the unmapped weight stays absent).
                "r1|9|0|2[]|-|o|-1|l|3|read r1",
                "r2|-|0|0|-|-|-1|-|0|read r2",
                # The JSON form in the order asked for: a renamed key, absent items as null, an
                # optional value left out or written as null, links as their own forms.
                '{"secs":9.75,"id":"r1","seen":false,"tags":[null,"t"],"note":"n","origin":"o",'
                '"part":{"label":"l"},"parts":[{},{},{}]}',
                '{"id":"r2","seen":false,"tags":[],"note":null,"parts":[]}',
                "",
            ])

if __name__ == "__main__":
    unittest.main()
