#!/usr/bin/python3
"""Generates the C++ API of a GraphQL schema: enums, input classes, result records, operations.

Usage: graphql_codegen.py --schema schema.graphql --out DIR [--namespace NS] [--include-prefix P]

Writes schema_enums.h, schema_inputs.{h,cpp}, schema_types.{h,cpp} and schema_operations.h into
DIR. A file whose content would not change is left alone, so that a schema edit rebuilds only
what it changes. Exit status 1 with a message naming the schema line on any schema problem.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cpp_emit  # noqa: E402
import sdl  # noqa: E402


def generate(schema_path: str, out_dir: str, namespace: str, include_prefix: str) -> list[str]:
    with open(schema_path, encoding="utf-8") as f:
        schema = sdl.parse(f.read())
    files = cpp_emit.emit_all(schema, namespace, include_prefix, os.path.basename(schema_path))
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name, text in files.items():
        path = os.path.join(out_dir, name)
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
    parser.add_argument("--schema", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--namespace", default="vennari::graphql")
    parser.add_argument("--include-prefix", default="app/graphql/generated")
    args = parser.parse_args(argv)
    try:
        generate(args.schema, args.out, args.namespace, args.include_prefix)
    except sdl.SdlError as e:
        print(f"{args.schema}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
