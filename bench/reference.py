#!/usr/bin/env python3
"""Plain Python check of an X01 filing file, the way a user might script it.

Line by line against the three card tables of the schedule: piece counts,
piece lengths in characters, the credit-rate range and blank required pieces;
then every line is split into its named fields (padded to their widths, as the
verifier stores them) and routed to header, equipment, amount or garbage.
Prints a count of the problems found.  Written for clarity, not for speed:
it is the yardstick the benchmarks compare the verifier with.
"""

import argparse
import json
import os
import sys


def _card(widths, required=True, constraints=None):
    constraints = constraints or {}
    definitions = {}
    for i, width in enumerate(widths, start=1):
        field = {"length": width, "required": required}
        if i in constraints:
            field.update(constraints[i])
        definitions[str(i)] = field
    return {"definitions": definitions}


# The three tables of the schedule, in the shape of the table-definitions document.
BUILTIN_TABLES = {
    "X00": {
        "subTableWithSerialNo": False,
        "subTables": {"A000000": _card((8, 7, 30, 1, 2, 1, 1, 30, 30, 30, 20, 50, 20), required=False)},
    },
    "X01": {
        "subTableWithSerialNo": True,
        "subTables": {"serialNo": _card(
            (8, 7, 1, 4, 1, 30, 10, 2, 7, 7, 7, 7, 30, 1, 14, 6, 14, 14, 14, 14, 14, 3, 3, 3),
            constraints={16: {"constraint": ["FLOATALLLENGTH"], "decdefinition": "3.2"}})},
    },
    "X02": {
        "subTableWithSerialNo": True,
        "subTables": {"serialNo": _card((8, 7, 1, 4) + (1, 14, 14, 14, 14, 14) * 4)},
    },
}

# Field names of the record layouts the verifier loads the cards into.
HEADER_FIELDS = ("R_01", "R_02", "A_01", "A_02", "A_03", "A_04", "A_05", "A_06", "A_07", "A_08", "A_09", "A_10",
                 "A_11")
EQUIPMENT_FIELDS = ("R_01", "R_02", "R_03", "A_00", "A_01", "A_02", "A_03", "A_04", "A_05", "A_06", "A_07", "A_08",
                    "A_09", "A_12", "A_13", "A_14", "A_15", "A_16", "A_17", "A_18", "A_19", "A_20", "A_21", "A_22")
AMOUNT_FIELDS = ("R_01", "R_02", "R_03", "A_01",
                 "A_02", "A_03", "A_04", "A_05", "A_06", "A_07",
                 "A_09", "A_10", "A_11", "A_12", "A_13", "A_14",
                 "B_02", "B_03", "B_04", "B_05", "B_06", "B_07",
                 "B_09", "B_10", "B_11", "B_12", "B_13", "B_14")
HEADER_WIDTHS = (8, 7, 30, 1, 2, 1, 1, 30, 30, 30, 20, 50, 20)
EQUIPMENT_WIDTHS = (8, 7, 1, 4, 1, 30, 10, 2, 7, 7, 7, 7, 30, 1, 14, 6, 14, 14, 14, 14, 14, 3, 3, 3)
AMOUNT_WIDTHS = (8, 7, 1, 4) + (1, 14, 14, 14, 14, 14) * 4

PAD = " " * 9


def float_length_ok(value, word, range_text):
    v = value.strip(" ")
    if len(v) > 1 and v.startswith("-"):
        v = v[1:]
    for ch in v:
        if ch not in "0123456789.":
            return False
    if v.count(".") > 1:
        return False
    dot = range_text.find(".")
    if dot < 1:
        return False
    try:
        max_int = int(range_text[:dot])
    except ValueError:
        max_int = 0
    try:
        max_dec = int(range_text[dot + 1:])
    except ValueError:
        max_dec = 0
    if "." in v:
        int_part, dec_part = v.split(".", 1)
    else:
        int_part, dec_part = v, ""
    a = len(int_part)
    b = len(dec_part)
    if a == 0 and b == 0:
        return True
    if word == "FLOATALLLENGTH":
        return 1 <= a <= max_int and b <= max_dec
    if word == "FLOATINTLENGTH":
        return 1 <= a <= max_int
    return b <= max_dec


def int_range_ok(value, range_text):
    for ch in value:
        if ch not in "0123456789":
            return False
    if ".." in range_text:
        low_text, high_text = range_text.split("..", 1)
    else:
        low_text, high_text = range_text, ""

    def to_int(text):
        try:
            return int(text)
        except ValueError:
            return 0

    return to_int(low_text) <= to_int(value) <= to_int(high_text)


def constraint_ok(value, word, range_text):
    if word == "ASCII":
        return all(ord(ch) < 128 for ch in value)
    if word == "NONASCII":
        return all(ord(ch) >= 128 for ch in value)
    if word == "NUMBER":
        return all(ch in "0123456789" for ch in value)
    if word == "INTEGER":
        return all(ch in "0123456789-" for ch in value)
    if word == "INTRANGE":
        return int_range_ok(value, range_text)
    if word in ("FLOATALLLENGTH", "FLOATINTLENGTH", "FLOATDECLENGTH"):
        return float_length_ok(value, word, range_text)
    return False


def constraint_message(line_no, i, value, word, range_text):
    head = "%s媒體檔第%d行的第%d" % (PAD, line_no, i)
    if word == "ASCII":
        return head + "欄位定義應不得有全形字，【%s】當中包含全形字元" % value
    if word == "NONASCII":
        return head + "欄位定義應全為中文或全形字，【%s】當中包含半形字元" % value
    if word == "NUMBER":
        return head + "欄位定義應為數字，【%s】當中包含非數字之字元" % value
    if word == "INTRANGE":
        return head + "欄位定義應為數字，並介於%s之間，【%s】並未在定義範圍之內" % (range_text.replace("..", "到"), value)
    if word == "FLOATALLLENGTH":
        return head + "欄位定義應為數字，其整數長度應小於或等於%s，【%s】並未在定義範圍之內" % (
            range_text.replace(".", "，而小數的長度應小於或等於"), value)
    if word == "FLOATINTLENGTH":
        return head + "欄位定義應為數字，其整數長度應小於或等於%s，【%s】並未在定義範圍之內" % (
            range_text.split(".", 1)[0], value)
    if word == "FLOATDECLENGTH":
        return head + "欄位定義應為數字，其小數長度應小於或等於%s，【%s】並未在定義範圍之內" % (
            range_text.split(".", 1)[1] if "." in range_text else "", value)
    return None


def read_lines(path):
    # Universal newlines: CR LF, CR and LF all end a line; a BOM is skipped.
    with open(path, encoding="utf-8-sig", newline=None) as f:
        for line in f:
            if line.endswith("\n"):
                line = line[:-1]
            yield line


def pre_check(path, tables):
    """Return (result, structural list, constraint list, blank required list)."""
    structural = []
    constraint_list = []
    blanks = []
    all_lines_fit = True
    no_structural_problem = True
    all_pieces_fit = True

    line_no = 0
    for line in read_lines(path):
        line_no += 1
        pieces = line.split("|") if line != "" else []
        if len(pieces) < 3:
            structural.append("第%d行, 表號, 流水號無此表定義" % line_no)
            all_lines_fit = False
            no_structural_problem = False
            continue

        if pieces[2] == "1":
            table_code = "X01"
        elif pieces[2] == "2":
            table_code = "X02"
        else:
            table_code = "X00"
        serial = pieces[1]

        if len(serial) != 7:
            structural.append("第%d行, 表號: %s, 流水號: %s 流水號位數不足" % (line_no, table_code, serial))
            all_lines_fit = False
            no_structural_problem = False

        table = tables.get(table_code)
        if table is None:
            structural.append("第%d行, 表號: %s, 流水號: %s 無此表定義" % (line_no, table_code, serial))
            all_lines_fit = False
            no_structural_problem = False
            continue

        cards = table["subTables"]
        if table["subTableWithSerialNo"]:
            card = cards.get(serial, cards.get("serialNo"))
        else:
            card = cards.get(serial)
        if card is None:
            structural.append("第%d行, 表號: %s, 流水號: %s 無此表定義" % (line_no, table_code, serial))
            all_lines_fit = False
            no_structural_problem = False
            continue

        definitions = card["definitions"]
        m = len(definitions)
        n = len(pieces)
        if n != m:
            structural.append("第%d行, 表號: %s, 流水號: %s: 欄位個數為:%d, 與定義的%d個欄位相異"
                              % (line_no, table_code, serial, n, m))
            all_lines_fit = False
            all_pieces_fit = False
            continue

        for i in range(1, m + 1):
            field = definitions[str(i)]
            value = pieces[i - 1]
            length = len(value)
            if "range" in field:
                range_text = field["range"]
            elif "decdefinition" in field:
                range_text = field["decdefinition"]
            else:
                range_text = ""
            if "constraint" in field:
                words = field["constraint"]
                failed_word = None
                for word in words:
                    if not constraint_ok(value, word, range_text):
                        failed_word = word
                        break
                if failed_word is not None:
                    message = constraint_message(line_no, i, value, words[-1], range_text)
                    if message is not None:
                        constraint_list.append(message)
            if length > field["length"]:
                all_pieces_fit = False
                structural.append("第%d行, 表號: %s, 流水號: %s的第%d欄位長度為:%d, 比定義的長度%d長"
                                  % (line_no, table_code, serial, i, length, field["length"]))
            if field.get("required") and value.strip() == "":
                blanks.append((line_no, i))

    if all_lines_fit:
        if all_pieces_fit:
            result = 5 if constraint_list else 0
        else:
            result = 2
    else:
        result = 1 if no_structural_problem else 3
    return result, structural, constraint_list, blanks


def report_text(result, structural, constraint_list):
    if result == 0:
        return ""
    framed = []
    if constraint_list:
        framed = ["【00】   格式檢查錯誤"] + constraint_list + ["_" * 70]
    if result == 5:
        lines = framed
    elif result == 2:
        lines = ["錯誤代號0018 資料型態檢查不符:"] + structural + framed
    else:
        lines = ["錯誤代號0018 資料型態檢查不符:"] + structural
    return "".join(line + "\r\n" for line in lines)


def split_fields(path, ban, keep):
    """Cut every line into the fields of its record layout; count lines per kind."""
    counts = {"header": 0, "equipment": 0, "amount": 0, "garbage": 0, "other_ban": 0}
    kept = {"header": [], "equipment": [], "amount": []}
    line_no = 0
    for line in read_lines(path):
        line_no += 1
        if line.count("|") < 2:
            line_ban = line[:8]
        else:
            line_ban = line.split("|", 1)[0]
        if line_ban != ban:
            counts["other_ban"] += 1

        pieces = line.split("|")
        while len(pieces) < 3:
            pieces.append("")
        taken = False
        for kind, test, names, widths in (
                ("equipment", pieces[2] == "1", EQUIPMENT_FIELDS, EQUIPMENT_WIDTHS),
                ("amount", pieces[2] == "2", AMOUNT_FIELDS, AMOUNT_WIDTHS),
                ("header", pieces[1] == "A000000", HEADER_FIELDS, HEADER_WIDTHS)):
            if not test:
                continue
            taken = True
            record = {}
            for k, name in enumerate(names):
                value = pieces[k] if k < len(pieces) else ""
                record[name] = value.ljust(widths[k])
            record["FromLineNo"] = str(line_no).rjust(7, "0")
            counts[kind] += 1
            if keep:
                kept[kind].append(record)
        if not taken:
            counts["garbage"] += 1
    return counts, kept


def load_tables(path):
    with open(path, encoding="utf-8-sig") as f:
        document = json.load(f)
    return document["tableDefinitions"]


def main(argv=None):
    ap = argparse.ArgumentParser(description="Check an X01 filing file in plain Python and count its problems.")
    ap.add_argument("file", help="the filing file, named <BAN>.X01")
    ap.add_argument("--defs", help="a table-definitions JSON document to check against instead of the built-in "
                                   "tables X00, X01 and X02")
    ap.add_argument("-v", "--verbose", action="store_true", help="also print the problem report")
    ap.add_argument("--keep", action="store_true", help="keep every split record in memory, as the verifier does")
    args = ap.parse_args(argv)

    if not os.path.isfile(args.file):
        print("no such file: %s" % args.file, file=sys.stderr)
        return 2
    tables = load_tables(args.defs) if args.defs else BUILTIN_TABLES
    ban = os.path.basename(args.file).split(".", 1)[0]

    try:
        result, structural, constraint_list, blanks = pre_check(args.file, tables)
        counts, _ = split_fields(args.file, ban, args.keep)
    except UnicodeDecodeError as e:
        print("%s is not UTF-8 text: %s" % (args.file, e), file=sys.stderr)
        return 2
    problems = len(structural) + len(constraint_list)

    if args.verbose:
        sys.stdout.write(report_text(result, structural, constraint_list))
        for line_no, i in blanks:
            print("第%d行的第%d欄位空白" % (line_no, i))
    print("result %d, problems %d, blank required %d, header %d, equipment %d, amount %d, garbage %d, "
          "other business number %d" % (result, problems, len(blanks), counts["header"], counts["equipment"],
                                        counts["amount"], counts["garbage"], counts["other_ban"]))
    return 0 if problems == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
