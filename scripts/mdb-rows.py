#!/usr/bin/env python3
"""Prints every row of every table of a report database, ordered by all of
its columns, so that two databases can be compared with diff (the file's own
header bytes and page layout may differ; the rows may not)."""
import sqlite3
import sys


def main(path):
    db = sqlite3.connect("file:" + path + "?mode=ro", uri=True)
    tables = [r[0] for r in db.execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")]
    names = {t: [r[1] for r in db.execute('PRAGMA table_info("%s")' % t)] for t in tables}
    db.text_factory = bytes
    for table in tables:
        columns = names[table]
        order = ", ".join('"%s"' % c for c in columns)
        print("== %s (%s)" % (table, ", ".join(columns)))
        for row in db.execute('SELECT * FROM "%s" ORDER BY %s' % (table, order)):
            print(repr(row))


if __name__ == "__main__":
    main(sys.argv[1])
