#!/usr/bin/python3
"""Generates the C++ API of a GraphQL schema: enums, input classes, result records, operations.

Usage: graphql_codegen.py --schema schema.graphql --out DIR [--operations operations.table]
                         [--namespace NS] [--include-prefix P]
       graphql_codegen.py --records records.table --out DIR [--include-prefix P]

Writes schema_enums.h, schema_inputs.{h,cpp}, schema_types.{h,cpp} and schema_operations.h into
DIR, and with an operation table also schema_catalogue.{h,cpp} (the operation methods); from a
records table records/<group>.{h,cpp} (the store's record types and their tables). A file whose
content would not change is left alone, so that a schema edit rebuilds only what it changes. Exit status 1 with a message naming the schema line on any schema problem.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import catalogue  # noqa: E402
import catalogue_emit  # noqa: E402
import cpp_emit  # noqa: E402
import records  # noqa: E402
import sdl  # noqa: E402


def generate(schema_path: str, out_dir: str, namespace: str, include_prefix: str,
             operations_path: str | None = None) -> list[str]:
    with open(schema_path, encoding="utf-8") as f:
        schema = sdl.parse(f.read())
    files = cpp_emit.emit_all(schema, namespace, include_prefix, os.path.basename(schema_path))
    if operations_path:
        with open(operations_path, encoding="utf-8") as f:
            table = catalogue.parse(f.read())
        catalogue.check(table, schema)
        emitter = cpp_emit.Emitter(schema, namespace, include_prefix,
                                   f"{os.path.basename(schema_path)} and {os.path.basename(operations_path)}")
        files.update(catalogue_emit.emit(emitter, table))
    return _write(files, out_dir)


def generate_records(records_path: str, out_dir: str, include_prefix: str) -> list[str]:
    with open(records_path, encoding="utf-8") as f:
        groups = records.parse(f.read())
    return _write(records.emit(groups, include_prefix, os.path.basename(records_path)), out_dir)


def _write(files: dict, out_dir: str) -> list[str]:
    written = []
    for name, text in files.items():
        path = os.path.join(out_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        written.append(path)
    return written


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--schema")
    parser.add_argument("--records")
    parser.add_argument("--out", required=True)
    parser.add_argument("--operations")
    parser.add_argument("--namespace", default="vennari::graphql")
    parser.add_argument("--include-prefix", default="app/graphql/generated")
    args = parser.parse_args(argv)
    if bool(args.schema) == bool(args.records):
        parser.error("give either --schema or --records")
    if args.records:
        try:
            generate_records(args.records, args.out, args.include_prefix)
        except sdl.SdlError as e:
            print(f"{args.records}: {e}", file=sys.stderr)
            return 1
        return 0
    try:
        generate(args.schema, args.out, args.namespace, args.include_prefix, args.operations)
    except sdl.SdlError as e:
        print(f"{args.schema}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
