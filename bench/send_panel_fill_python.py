#!/usr/bin/env python3
"""The peer of the send panel's fill benchmark (send_panel_fill_bench).

Does what the panel's F8 reload and two clicks on the company header do, on
a NorbelNet.mdb of the same rows: the folder query of the country and the
query of every entry by name, each on a new connection; the entry list's
rows of twelve text cells (a Null as ""); then a stable sort of the rows by
ICU sort keys of the company cell, ascending, and again descending. Writes
the seconds it took and the rows it made into the answer file.

    send_panel_fill_python.py <NorbelNet.mdb> <country> <locale> <answer>
"""
import sqlite3
import sys
import time

import icu

COLUMNS = ("Name", "gaisenfax", "CompanyName", "tourokuid", "syozoku", "keisyou", "yakusyoku",
           "Address", "gaisentel", "naisentel", "FaxCheck", "DeviceId")


def query(path, sql, params=()):
    connection = sqlite3.connect(path)
    try:
        cursor = connection.execute(sql, params)
        names = [d[0].lower() for d in cursor.description]
        return names, cursor.fetchall()
    finally:
        connection.close()


def text(value):
    return "" if value is None else str(value)


def main():
    database, country, locale, answer = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    collator = icu.Collator.createInstance(icu.Locale(locale))
    start = time.perf_counter()
    _, folders = query(database, "SELECT * FROM datFolda WHERE countrycode = ? ORDER BY foldaid", (country,))
    names, entries = query(database, "SELECT * FROM datBrennow WHERE tourokuid > 0 ORDER BY name")
    at = [names.index(column.lower()) for column in COLUMNS]
    rows = [[text(entry[i]) for i in at] for entry in entries]
    for descending in (False, True):
        keys = [collator.getSortKey(row[2]) for row in rows]
        # sorted() keeps equal rows in their order both ways, as the panel's sort does.
        order = sorted(range(len(rows)), key=keys.__getitem__, reverse=descending)
        rows = [rows[i] for i in order]
    with open(answer, "w") as out:
        out.write("%.6f %d %d\n" % (time.perf_counter() - start, len(rows), len(folders)))


if __name__ == "__main__":
    main()
