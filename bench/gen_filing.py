#!/usr/bin/env python3
"""Write an X01 filing file (investment-credit schedule) of a given number of lines.

The file is UTF-8 with CR LF line ends: one header card, then equipment rows
(data kind "1"), then amount rows (data kind "2"), every card "|"-separated.
--valid writes a file that passes the format pre-check and every schedule rule;
--faulty keeps the format intact but plants content errors that the schedule
rules report. The same seed always gives the same file.
"""

import argparse
import datetime
import operator
import os
import random
import sys

DATA_YEAR = "114"
FILING_DEADLINE = "1150601"
HEADER_SERIAL = "A000000"
CHUNK_LINES = 20000

# Field widths of the three cards, in characters.
HEADER_WIDTHS = (8, 7, 30, 1, 2, 1, 1, 30, 30, 30, 20, 50, 20)
EQUIPMENT_WIDTHS = (8, 7, 1, 4, 1, 30, 10, 2, 7, 7, 7, 7, 30, 1, 14, 6, 14, 14, 14, 14, 14, 3, 3, 3)
AMOUNT_WIDTHS = (8, 7, 1, 4) + (1, 14, 14, 14, 14, 14) * 4

# Piece positions (0-based) within an equipment row.
E_LAW, E_TYPE, E_ORDER, E_INSTALL, E_CERT_DATE, E_CERT_NO = 3, 4, 8, 10, 11, 12
E_COST, E_RATE, E_M, E_N, E_O, E_R, E_Q = 14, 15, 16, 17, 18, 19, 20
# Amount pieces of an equipment row that may be spoilt without breaking the
# format check (the credit rate is range-checked by the format check itself).
E_AMOUNTS = (E_COST, E_M, E_N, E_O, E_R, E_Q)
# Piece positions within an amount row.
A_LAW = 3
A_ITEM_CODES = (4, 10, 16, 22)
A_AMOUNTS = tuple(code + k for code in A_ITEM_CODES for k in range(1, 6))

LAWS = ("3700", "3700", "3700", "2900", "2900", "2300")

# --- name pools -------------------------------------------------------------

BRAND_CHARS = "永興隆昌泰鴻源德豐盛華達宏益富聯嘉新國正信勝群和順晶遠東合大元茂"
REGIONS = ("", "", "台灣", "台灣", "桃園", "新竹", "台中", "高雄", "彰化", "台南", "北台", "南亞")
INDUSTRIES = (
    "精密工業", "化學工業", "電子", "紡織", "鋼鐵", "造紙", "食品", "環保科技", "光電",
    "塑膠工業", "機械", "半導體", "金屬工業", "印刷電路板", "染整", "石化", "生技", "能源",
)
COMPANY_FORMS = ("股份有限公司", "股份有限公司", "股份有限公司", "有限公司", "企業股份有限公司")

SURNAMES = "陳林黃張李王吳劉蔡楊許鄭謝洪郭邱曾廖賴徐周葉蘇莊呂江何蕭羅高潘簡朱鍾彭游詹胡施沈余盧梁趙顏柯翁魏孫戴"
GIVEN_CHARS = "志明美玲淑芬家豪建宏俊傑怡君雅婷宗翰冠宇佳穎承恩欣怡文雄秀英國華麗娟嘉慧柏翰"
DEPARTMENTS = ("財務部", "會計部", "財務處會計課", "管理部", "稅務組", "財會室", "總務部", "行政管理處")

# (city, county code, telephone area, districts)
CITIES = (
    ("臺北市", "A", "02", ("信義區", "大安區", "中山區", "內湖區", "松山區", "南港區")),
    ("新北市", "F", "02", ("板橋區", "新莊區", "三重區", "汐止區", "土城區", "五股區")),
    ("桃園市", "H", "03", ("桃園區", "中壢區", "龜山區", "蘆竹區", "觀音區", "楊梅區")),
    ("新竹縣", "J", "03", ("竹北市", "湖口鄉", "新豐鄉", "竹東鎮")),
    ("臺中市", "B", "04", ("西屯區", "大雅區", "太平區", "烏日區", "梧棲區", "大甲區")),
    ("彰化縣", "N", "04", ("彰化市", "鹿港鎮", "和美鎮", "線西鄉")),
    ("臺南市", "D", "06", ("安南區", "永康區", "新市區", "仁德區", "官田區")),
    ("高雄市", "E", "07", ("前鎮區", "小港區", "楠梓區", "仁武區", "大社區", "路竹區")),
)
ROAD_WORDS = ("中山", "中正", "民生", "民族", "復興", "建國", "工業", "光復", "和平", "自強", "中華", "文化")
ROAD_KINDS = ("路", "路", "一路", "二路", "三路", "大道", "街")

EQUIPMENT_NAMES = {
    "1": (
        "太陽光電發電系統", "汽電共生鍋爐", "風力發電機組", "生質能發電機組", "沼氣發電設備",
        "焚化廠營運設備", "污水處理廠營運設備", "廢棄物處理廠營運設備", "區域供熱管線系統",
    ),
    "2": (
        "廢水處理設備", "袋式集塵器", "靜電集塵器", "排煙脫硫設備", "選擇性觸媒還原脫硝設備",
        "揮發性有機物蓄熱式焚化爐", "活性碳吸附塔", "酸鹼廢氣洗滌塔", "噪音防制隔音牆",
        "油水分離器", "污泥脫水機", "異味控制生物濾床", "連續自動監測設施", "薄膜生物反應槽",
    ),
    "3": (
        "廢塑膠造粒機", "廢溶劑蒸餾回收設備", "廢紙漿回收設備", "金屬廢料分選機", "廢水回收再利用系統",
        "廢熱回收鍋爐", "廢輪胎熱裂解設備", "營建廢棄物破碎篩分設備", "廢玻璃粉碎分選設備",
        "廢酸液回收再生設備", "集塵灰資源化設備",
    ),
}
NAME_SUFFIXES = ("", "", "", "（第二期）", "（第三期）", "A型", "B型", "1號機", "2號機", "含控制系統", "含附屬管線")
UNITS = ("台", "套", "組", "座", "部", "式")
CERT_ISSUERS = (
    "環署空字第", "環署水字第", "環署廢字第", "經授工字第", "經授能字第", "經能字第",
    "府環空字第", "府環水字第", "北市環水字第", "高市環局空字第", "竹縣環字第", "中市環空字第",
)
RATES = ("5", "5", "7", "10", "10", "12", "15", "20", "7.5", "12.5")

FULL_WIDTH = str.maketrans("0123456789", "０１２３４５６７８９")

# --- content faults ---------------------------------------------------------
# Each fault spoils one card so that a schedule rule reports it while the card
# keeps its piece count, its lengths and the rate range, so the format check
# still passes and the file still loads.

EQUIPMENT_FAULTS = (
    ("blank-law", "AD06", "equipment rule 4a: blank law code"),
    ("blank-type", "AD06", "equipment rule 4b: blank investment type"),
    ("blank-cert-date", "AD07", "equipment rule 4c: blank certificate date"),
    ("blank-cert-no", "AD07", "equipment rule 4d: blank certificate number"),
    ("late-install", "AD11", "equipment rule 5: installation date after 1150601 with (M)/(O) above zero"),
    ("fullwidth-amount", "AD12", "equipment rules 2a+2b: full-width digits in an amount"),
    ("plus-amount", "AD12", "equipment rule 2a: amount with a leading '+'"),
    ("fullwidth-date", "AD12", "equipment rule 1: full-width digits in the order date"),
)
AMOUNT_FAULTS = (
    ("blank-law", "AD06", "amount rule 11: blank law code"),
    ("fullwidth-amount", "AD12", "amount rules 7-10 a+c (by item): full-width digits in an amount"),
    ("plus-amount", "AD12", "amount rules 7-10 a (by item): amount with a leading '+'"),
    ("trailing-minus", "AD12", "amount rules 7-10 a (by item): amount with a trailing '-'"),
    ("letter-o", "AD12", "amount rules 7-10 a+b (by item): capital letter O typed for a zero"),
    ("fullwidth-item", "AD12", "amount rule 6: full-width item code"),
)


def ban_logic_ok(ban):
    """Business number checksum as the verifier applies it."""
    if len(ban) != 8 or not ban.isascii() or not ban.isdigit():
        return False
    weights = (1, 2, 1, 2, 1, 2, 4, 1)
    sums = [(int(d) * w) // 10 + (int(d) * w) % 10 for d, w in zip(ban, weights)]
    if sum(sums) % 5 == 0:
        return True
    if ban[6] == "7":
        # 7 x 4 = 28, whose digit sum 10 counts as 1 in the second test
        sums[6] //= 10
        return sum(sums) % 5 == 0
    return False


def roc_date(day):
    return "%03d%02d%02d" % (day.year - 1911, day.month, day.day)


class Generator:
    def __init__(self, ban, seed):
        self.ban = ban
        self.rng = random.Random(seed)
        # Faults draw from their own stream, so a faulty file is the valid file
        # of the same seed with some cards spoilt.
        self.fault_rng = random.Random("faults-%d" % seed)
        rng = self.rng
        # randint() and choice() dominate the run time on large files; these
        # draw from random() directly and are several times cheaper.
        rnd = rng.random
        self.ri = lambda low, high: low + int(rnd() * (high - low + 1))
        self.pick = lambda seq: seq[int(rnd() * len(seq))]
        # Every ROC date a row may carry, from 2021-01-01 to the filing deadline.
        first = datetime.date(2021, 1, 1)
        last = datetime.date(2026, 6, 1)
        self.dates = [roc_date(first + datetime.timedelta(days=i)) for i in range((last - first).days + 1)]
        self.late_dates = [roc_date(last + datetime.timedelta(days=i)) for i in range(1, 240)]
        names = []
        for kind, base in EQUIPMENT_NAMES.items():
            for b in base:
                for s in NAME_SUFFIXES:
                    names.append((kind, b + s))
        self.names = {k: [n for kk, n in names if kk == k] for k in EQUIPMENT_NAMES}
        self.city = rng.choice(CITIES)

    def person(self):
        rng = self.rng
        return rng.choice(SURNAMES) + "".join(rng.choice(GIVEN_CHARS) for _ in range(rng.choice((1, 2, 2, 2))))

    def company(self):
        rng = self.rng
        brand = "".join(rng.sample(BRAND_CHARS, 2))
        return rng.choice(REGIONS) + brand + rng.choice(INDUSTRIES) + rng.choice(COMPANY_FORMS)

    def header(self):
        rng = self.rng
        city, county, area, districts = self.city
        address = "%s%s%s%s%d號" % (city, rng.choice(districts), rng.choice(ROAD_WORDS), rng.choice(ROAD_KINDS),
                                   rng.randint(1, 899))
        if rng.random() < 0.5:
            address += "%d樓" % rng.randint(2, 25)
        local = "%d%03d%04d" % (rng.randint(2, 9), rng.randint(0, 999), rng.randint(0, 9999))
        if area not in ("02", "04"):
            local = local[:7]
        phone = "%s-%s" % (area, local)
        fax = "%s-%s" % (area, local[:-1] + str((int(local[-1]) + 1) % 10))
        office = "%02d" % rng.randint(1, 12)
        return [self.ban, HEADER_SERIAL, self.company(), county, office, "1", "1",
                rng.choice(DEPARTMENTS), self.person(), self.person(), phone, address, fax]

    def equipment(self, serial):
        ri, pick, rnd = self.ri, self.pick, self.rng.random
        dates = self.dates
        top = len(dates) - 1
        law = pick(LAWS)
        kind = pick("1222333")
        order = ri(0, top - 200)
        receive = min(order + ri(7, 120), top)
        install = min(receive + ri(0, 60), top)
        cert = min(install + ri(0, 45), top)
        cost = ri(20, 50000) * 1000
        rate = pick(RATES)
        m = int(cost * float(rate) / 100)
        start = min(int(dates[order][:3]), int(DATA_YEAR))  # the credit period begins the year of the order
        n = m * ri(0, 60) // 100 if start < int(DATA_YEAR) else 0
        o = (m - n) * ri(20, 100) // 100
        r = 0
        if start + 4 == int(DATA_YEAR) and rnd() < 0.5:
            r = m - n - o
        q = m - n - o - r
        return [
            self.ban, "%07d" % serial, "1", law, kind,
            pick(self.names[kind]), str(ri(1, 40)), pick(UNITS),
            dates[order], dates[receive], dates[install], dates[cert],
            "%s%03d%07d號" % (pick(CERT_ISSUERS), int(dates[cert][:3]), ri(1, 9999999)),
            pick("1112223"), str(cost), rate, str(m), str(n), str(o), str(r), str(q),
            str(start), str(start + 4), DATA_YEAR,
        ]

    def amount(self, serial):
        ri, pick = self.ri, self.pick
        law = pick(LAWS)
        # Item 1: creditable amounts of the filing year and the four years before it.
        approved = [ri(0, 40000) * 100 for _ in range(5)]
        credited = [0] + [a * ri(0, 70) // 100 for a in approved[1:]]
        this_year = [(a - c) * ri(0, 100) // 100 for a, c in zip(approved, credited)]
        remaining = [a - c - t for a, c, t in zip(approved, credited, this_year)]
        pieces = [self.ban, "%07d" % serial, "2", law]
        for code, values in (("1", approved), ("2", credited), ("3", this_year), ("4", remaining)):
            pieces.append(code)
            pieces.extend(str(v) for v in values)
        return pieces

    # --- faults ---

    def spoil_equipment(self, pieces, fault):
        rng = self.fault_rng
        if fault == "blank-law":
            pieces[E_LAW] = ""
        elif fault == "blank-type":
            pieces[E_TYPE] = ""
        elif fault == "blank-cert-date":
            pieces[E_CERT_DATE] = ""
        elif fault == "blank-cert-no":
            pieces[E_CERT_NO] = ""
        elif fault == "late-install":
            pieces[E_INSTALL] = rng.choice(self.late_dates)
            if int(pieces[E_M]) <= 0:
                pieces[E_M] = pieces[E_Q] = str(rng.randint(10, 900) * 1000)
        elif fault == "fullwidth-amount":
            field = rng.choice(E_AMOUNTS)
            pieces[field] = pieces[field].translate(FULL_WIDTH)
        elif fault == "plus-amount":
            field = rng.choice(E_AMOUNTS)
            pieces[field] = "+" + pieces[field][:13]
        elif fault == "fullwidth-date":
            pieces[E_ORDER] = pieces[E_ORDER].translate(FULL_WIDTH)
        else:
            raise ValueError(fault)

    def spoil_amount(self, pieces, fault):
        rng = self.fault_rng
        field = rng.choice(A_AMOUNTS)
        if fault == "blank-law":
            pieces[A_LAW] = ""
        elif fault == "fullwidth-amount":
            pieces[field] = pieces[field].translate(FULL_WIDTH)
        elif fault == "plus-amount":
            pieces[field] = "+" + pieces[field][:13]
        elif fault == "trailing-minus":
            pieces[field] = pieces[field][:13] + "-"
        elif fault == "letter-o":
            value = pieces[field]
            if "0" not in value:
                value = (value + "0")[-14:]
            i = value.index("0")
            pieces[field] = value[:i] + "O" + value[i + 1:]
        elif fault == "fullwidth-item":
            code = rng.choice(A_ITEM_CODES)
            pieces[code] = pieces[code].translate(FULL_WIDTH)
        else:
            raise ValueError(fault)


def pick_faults(rng, rows, faults, rate):
    """Map row index -> fault name: every fault at least once when rows allow, then a share of the rest."""
    if rows == 0:
        return {}
    count = min(rows, max(len(faults), round(rows * rate)))
    chosen = sorted(rng.sample(range(rows), count))
    names = [f[0] for f in faults]
    order = names[:]
    rng.shuffle(order)
    kinds = order[:count] + [rng.choice(names) for _ in range(count - len(order))]
    return dict(zip(chosen, kinds))


def fit(pieces, widths, line_no):
    # A generator bug must never produce a card the format check refuses.
    if len(pieces) != len(widths) or not all(map(operator.le, map(len, pieces), widths)):
        raise AssertionError("line %d does not fit its card: %r" % (line_no, pieces))


def generate(path, lines, ban, seed, faulty, fault_rate, check, fault_log):
    gen = Generator(ban, seed)
    details = lines - 1
    amount_rows = max(1, details // 5)
    equipment_rows = details - amount_rows
    e_faults = pick_faults(gen.fault_rng, equipment_rows, EQUIPMENT_FAULTS, fault_rate) if faulty else {}
    a_faults = pick_faults(gen.fault_rng, amount_rows, AMOUNT_FAULTS, fault_rate) if faulty else {}
    e_desc = {f[0]: f for f in EQUIPMENT_FAULTS}
    a_desc = {f[0]: f for f in AMOUNT_FAULTS}

    with open(path, "wb") as out:
        buf = []
        header = gen.header()
        if check:
            fit(header, HEADER_WIDTHS, 1)
        buf.append("|".join(header))
        line_no = 1
        for i in range(equipment_rows):
            line_no += 1
            pieces = gen.equipment(i + 1)
            fault = e_faults.get(i)
            if fault:
                gen.spoil_equipment(pieces, fault)
                if fault_log:
                    _, code, text = e_desc[fault]
                    fault_log.write("%d\t%s\t%s\n" % (line_no, code, text))
            if check:
                fit(pieces, EQUIPMENT_WIDTHS, line_no)
            buf.append("|".join(pieces))
            if len(buf) >= CHUNK_LINES:
                out.write(("\r\n".join(buf) + "\r\n").encode("utf-8"))
                buf = []
        for i in range(amount_rows):
            line_no += 1
            pieces = gen.amount(i + 1)
            fault = a_faults.get(i)
            if fault:
                gen.spoil_amount(pieces, fault)
                if fault_log:
                    _, code, text = a_desc[fault]
                    fault_log.write("%d\t%s\t%s\n" % (line_no, code, text))
            if check:
                fit(pieces, AMOUNT_WIDTHS, line_no)
            buf.append("|".join(pieces))
            if len(buf) >= CHUNK_LINES:
                out.write(("\r\n".join(buf) + "\r\n").encode("utf-8"))
                buf = []
        if buf:
            out.write(("\r\n".join(buf) + "\r\n").encode("utf-8"))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Write an X01 filing file named <BAN>.X01.")
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--valid", action="store_true", help="a file that verifies clean")
    mode.add_argument("--faulty", action="store_true", help="a file with content errors the schedule rules report")
    ap.add_argument("--lines", type=int, required=True, help="number of lines, header card included (at least 3)")
    ap.add_argument("--ban", default="12345675", help="business number of every card and of the file name "
                                                      "(default 12345675)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    ap.add_argument("--outdir", default=".", help="folder to write <BAN>.X01 into (default: current folder)")
    ap.add_argument("--fault-rate", type=float, default=0.02,
                    help="with --faulty: share of detail rows that get a fault (default 0.02; every fault kind "
                         "occurs at least once when the file has enough rows)")
    ap.add_argument("--list-faults", action="store_true",
                    help="with --faulty: print 'line<TAB>code<TAB>rule' for every planted fault on stdout")
    ap.add_argument("--no-check", action="store_true", help="skip the self-check of piece counts and lengths")
    args = ap.parse_args(argv)

    if args.lines < 3:
        ap.error("--lines must be at least 3 (header, one equipment row, one amount row)")
    if args.lines > 9999999:
        ap.error("--lines must leave serial numbers within seven digits")
    if not (len(args.ban) == 8 and args.ban.isascii() and args.ban.isdigit()):
        ap.error("--ban must be eight digits")
    if not 0 <= args.fault_rate <= 1:
        ap.error("--fault-rate must lie between 0 and 1")
    if not ban_logic_ok(args.ban):
        print("warning: %s fails the business number logic check; the verifier will refuse the file" % args.ban,
              file=sys.stderr)

    os.makedirs(args.outdir, exist_ok=True)
    path = os.path.join(args.outdir, args.ban + ".X01")
    fault_log = sys.stdout if (args.faulty and args.list_faults) else None
    generate(path, args.lines, args.ban, args.seed, args.faulty, args.fault_rate, not args.no_check, fault_log)
    print(path, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
