#!/usr/bin/env python3
"""The peer of the address book's import benchmark (addressbook_import_bench).

Imports the export-layout file with Python's csv and sqlite3, doing per line
the database steps the import run does, each on a new connection: the free
id, the book's size, the existence test, the honorifics and an autocommitted
insert; and it appends as many trace lines per line as the run writes, each
with an open and a close of the log. Writes the seconds it took and the
persons it stored into the answer file.

    addressbook_import_python.py <NorbelNet.mdb> <file.csv> <log> <trace lines a line> <answer> <free-id query>

The free-id query is the run's own, handed over by the benchmark.
"""
import csv
import sqlite3
import sys
import time

INSERT = (
    "INSERT INTO datBrennow (foldaid, tourokuid, companyname, syozoku, name, kananame, keisyou,"
    " yakusyoku, address, gaisentel, naisentel, gaisenfax, naisenfax, faxcheck, mailaddress,"
    " countryno, DeviceId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?, '', ?, ?)")


def query(path, sql, params=()):
    connection = sqlite3.connect(path)
    try:
        return connection.execute(sql, params).fetchall()
    finally:
        connection.close()


def main():
    database, source, log = sys.argv[1], sys.argv[2], sys.argv[3]
    trace_lines, answer, free_id_query = int(sys.argv[4]), sys.argv[5], sys.argv[6]
    start = time.perf_counter()
    stored = 0
    with open(source, newline="", encoding="utf-8") as lines:
        for item in csv.reader(lines):
            item = [field.strip() for field in item] + [""] * (14 - len(item))
            fax, name = item[0].replace("p", ","), item[1]
            free_id = query(database, free_id_query)[0][0]
            if query(database, "SELECT count(*) FROM datBrennow WHERE tourokuid > 0")[0][0] >= 30000:
                break
            if query(database, "SELECT tourokuid FROM datBrennow WHERE gaisenfax = ? AND name = ?",
                     (fax, name)):
                continue
            honorifics = [row[0] for row in query(database, "SELECT keisyou FROM mstKeisyou")]
            honorific = item[13] if item[13] in honorifics else ""
            connection = sqlite3.connect(database, isolation_level=None)
            try:
                connection.execute(INSERT, (109, free_id, item[5], item[6], name, item[4], honorific,
                                            item[7], item[8], item[9], item[10], fax, item[11] or "0",
                                            81, "Default"))
            finally:
                connection.close()
            for n in range(trace_lines):
                with open(log, "ab") as trace:
                    trace.write(b"2026/01/01 00:00:00.000 [Import] line %d\r\n" % n)
            stored += 1
    with open(answer, "w") as out:
        out.write("%.3f %d\n" % (time.perf_counter() - start, stored))


if __name__ == "__main__":
    main()
