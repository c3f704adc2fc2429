"""Reads a whole spool through the test news server with Python's standard NNTP client and
compares every answer with the spool files, read here independently.

Usage: nntplib_reader.py PORT SPOOL_DIR [USER PASSWORD_FILE]
Exits 0 when everything matches, 1 with a message otherwise.
"""
import os
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib


def spool_articles(spool, group):
    numbers = []
    for name in os.listdir(os.path.join(spool, group)):
        path = os.path.join(spool, group, name)
        if name.isdigit() and not name.startswith("0") and os.path.isfile(path):
            numbers.append(int(name))
    return sorted(numbers)


def file_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def subject_of(lines):
    for line in lines:
        if line == b"":
            break
        name, _, value = line.partition(b":")
        if name.lower() == b"subject":
            return value.strip().decode("latin-1")
    return "(none)"


def check(what, got, expected):
    if got != expected:
        sys.exit(f"{what}: got {got!r}, expected {expected!r}")


def main():
    port, spool = int(sys.argv[1]), sys.argv[2]
    user = password = None
    if len(sys.argv) == 5:
        user = sys.argv[3]
        with open(sys.argv[4]) as f:
            password = f.readline().rstrip("\r\n")
    server = nntplib.NNTP("127.0.0.1", port, user=user, password=password, timeout=30)

    groups = sorted(d for d in os.listdir(spool) if os.path.isdir(os.path.join(spool, d)))
    _, listed = server.list()
    expected_list = []
    for group in groups:
        numbers = spool_articles(spool, group)
        last, first = (numbers[-1], numbers[0]) if numbers else (0, 0)
        expected_list.append((group, str(last), str(first), "y"))
    check("LIST", sorted(tuple(info) for info in listed), expected_list)

    for group in groups:
        numbers = spool_articles(spool, group)
        _, count, first, last, name = server.group(group)
        check(f"GROUP {group}", (count, first, last, name),
              (len(numbers), numbers[0] if numbers else 0, numbers[-1] if numbers else 0, group))
        if not numbers:
            continue
        _, subjects = server.xhdr("subject", f"{numbers[0]}-{numbers[-1]}")
        expected = [(str(n), subject_of(file_lines(os.path.join(spool, group, str(n)))))
                    for n in numbers]
        check(f"XHDR in {group}", subjects, expected)
        for n in numbers:
            lines = file_lines(os.path.join(spool, group, str(n)))
            _, article = server.article(n)
            check(f"ARTICLE {n} in {group}", article.lines, lines)
            _, body = server.body(n)
            check(f"BODY {n} in {group}", body.lines, lines[lines.index(b"") + 1:])
    server.quit()
    print("spool read completely:", ", ".join(groups))


if __name__ == "__main__":
    main()
