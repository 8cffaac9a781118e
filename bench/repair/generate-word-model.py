#!/usr/bin/env python3
"""Writes src/codepages/WordModel.h: the word forms of Russian, Ukrainian, Belarusian,
Bulgarian, Serbian and Macedonian, and how often each is written.

Reads the training part of the corpus (bench/detection/corpus.py; never the held-out part). A
word is a run of the language's letters, capitals folded to small ones (what the repair's
word choice weighs: everything else is a gap). Each form is kept as a 32-bit hash of its
letters (FNV-1a over the letters' numbers in cyrillicSmallLetters) whose lowest bits are
replaced by the form's cost, -ln of its share of the language's words in half nats; the
records of a language are sorted, so a form is found by binary search. Two forms whose hashes
differ only in those bits are one record (the more frequent one's cost). The share of words
seen once is the chance that a word is one the texts lack (Good and Turing).

Most words new text brings are other forms of words the texts use ("уговорись" where the texts
have "уговориться"). So the table also holds every form that the language's hunspell dictionary
(Debian's hunspell-ru, -uk, -be, -bg, -sr; Macedonian has none) gives a word the texts use in
some form: the chance of an unseen form, times the share of unseen words that are such forms
(measured on a split of the texts), is shared out among them by how often their word is written,
each form of a word alike. The rest of that chance is the language's unknown-form cost.

Each record is written as five characters, a number in base 90: the characters 0x23 .. 0x7E
with "?" and the backslash skipped, so that a string literal holds them as they are.

Beside it, src/codepages/WordPairModel.h: the pairs of forms written one after the other with
a space or two between them (what the word choice takes for a word's neighbour), seen at least
PAIR_LEAST times, each as a hash of the two forms' hashes whose lowest bits hold how much more
often the pair is written than its forms alone would make it: ln((n(a b) - PAIR_DISCOUNT) N /
(n(a) n(b))), N the words, in half nats, clipped at none (a pair no likelier is left out).

Beside them in the same header, the pairs of neighbours by their endings (a word of up to
WHOLE_LETTERS letters whole, a longer one by its last ENDING_LETTERS): seen at least ENDING_LEAST
times, with the same ratio's ln plus ENDING_OFFSET nats (so that pairs rarer than chance are told
too: "новые домов"), where the word choice has no pair of forms.

And src/codepages/WordPrefixModel.h: how many words begin with each run of up to PREFIX_LETTERS
letters (a word the end of a text cut is weighed by it), those that begin at least PREFIX_LEAST
words, each as the hash of its letters with -ln of its share of the words in the lowest bits;
the cost of a run none of them is: PREFIX_LEAST - 1 words.

Usage: generate-word-model.py [--texts DIR] [OUTPUT [PAIRS_OUTPUT [PREFIXES_OUTPUT]]]
  (default: the headers in the source tree; DIR holds ru.train, uk.train ... as corpus.py
  writes them, to save reading the packages again)
"""

import math
import os
import re
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "detection"))
import corpus  # noqa: E402
import hunspell_forms  # noqa: E402

# In the order of qts::Language.
LANGUAGES = ["ru", "uk", "be", "bg", "sr", "mk"]
# The small letters in the order of qts::cyrillicSmallLetters: a letter's number to the models.
SMALL_LETTERS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя" "ґєіїў" "ђѓѕјљњћќџ"
COST_BITS = 5
COST_SCALE = 2  # half nats
RECORD_DIGITS = 5
BASE = 90
FIRST_CHARACTER = 0x23
SKIPPED = "?\\"
RECORDS_PER_LINE = 16
# Where each run of records with the same highest INDEX_BITS bits of their hash starts: a
# lookup searches that run alone. Offsets are three digits of the same base.
INDEX_BITS = 12
INDEX_DIGITS = 3
OFFSETS_PER_LINE = 32
# Between neighbours: only spaces, this many at most (as RepairWordChoice::neighbourGap).
NEIGHBOUR_GAP = 2
PAIR_LEAST = 2
PAIR_DISCOUNT = 0.5
# The hunspell dictionary of each language that has one in Debian, and their packages.
DICTIONARIES = {"ru": "ru_RU", "uk": "uk_UA", "be": "be_BY", "bg": "bg_BG", "sr": "sr_RS"}
PACKAGES = ["hunspell-ru", "hunspell-uk", "hunspell-be", "hunspell-bg", "hunspell-sr"]
# Pairs of endings (as WordFrequency::Form::endingHash): a word this short is its own ending;
# a longer one ends in this many letters. The marks stand before them.
WHOLE_LETTERS = 3
ENDING_LETTERS = 2
WHOLE_MARK = 100
ENDING_MARK = 101
ENDING_LEAST = 3
ENDING_OFFSET = 8
# As WordFrequency::prefixLetters.
PREFIX_LETTERS = 6
PREFIX_LEAST = 5


def form_hash(word):
    h = 0x811C9DC5
    for c in word:
        h ^= SMALL_LETTERS.index(c)
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h


def pair_hash(a, b):
    """The first form's hash, then the second's four bytes, lowest first, in the same way."""
    h, second = form_hash(a), form_hash(b)
    for k in range(4):
        h ^= (second >> (8 * k)) & 0xFF
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h


def digit(d):
    c = FIRST_CHARACTER + d
    for skipped in SKIPPED:
        if c >= ord(skipped):
            c += 1
    return chr(c)


def encode(value, digits=RECORD_DIGITS):
    out = []
    for _ in range(digits):
        out.append(digit(value % BASE))
        value //= BASE
    return "".join(reversed(out))


def index_of(table):
    """The start of each run of records by the highest bits of their hash, and the end."""
    starts, at = [], 0
    for bucket in range((1 << INDEX_BITS) + 1):
        while at < len(table) and table[at] >> (32 - INDEX_BITS) < bucket:
            at += 1
        starts.append(at)
    return starts


def read_texts(code, folder):
    if folder is None:
        return [text for _, text in corpus.part("train", code)]
    with open(os.path.join(folder, f"{code}.train"), encoding="utf-8") as f:
        return [t for t in f.read().split("\0") if t]


def count_forms(texts, code):
    """How often each form is written, and each pair of neighbours."""
    letters = "".join(sorted(corpus.Language(code).letters))
    word = re.compile("[" + letters + "]+")
    counts, pairs = {}, {}
    for text in texts:
        before, end = None, 0
        for m in word.finditer(text):
            w = m.group().lower()
            counts[w] = counts.get(w, 0) + 1
            gap = text[end:m.start()]
            if before is not None and 0 < len(gap) <= NEIGHBOUR_GAP and gap.strip(" ") == "":
                pairs[(before, w)] = pairs.get((before, w), 0) + 1
            before, end = w, m.end()
    return counts, pairs


def pair_records(counts, pairs):
    words = sum(counts.values())
    top = (1 << COST_BITS) - 1
    best = {}
    for (a, b), n in pairs.items():
        if n < PAIR_LEAST:
            continue
        gain = math.log((n - PAIR_DISCOUNT) * words / (counts[a] * counts[b]))
        value = min(top, round(gain * COST_SCALE))
        if value <= 0:
            continue
        key = pair_hash(a, b) & ~top & 0xFFFFFFFF
        best[key] = max(best.get(key, 0), value)
    return sorted(key | value for key, value in best.items())


def ending_hash(word):
    """What the pairs of endings know a form by: a word of up to WHOLE_LETTERS letters whole, a
    longer one by its last ENDING_LETTERS, each after its own mark (above every letter's number)."""
    if len(word) <= WHOLE_LETTERS:
        mark, letters = WHOLE_MARK, word
    else:
        mark, letters = ENDING_MARK, word[-ENDING_LETTERS:]
    h = ((0x811C9DC5 ^ mark) * 0x01000193) & 0xFFFFFFFF
    for c in letters:
        h ^= SMALL_LETTERS.index(c)
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h


def ending_records(counts, pairs):
    """Pairs of neighbours by their endings: how much likelier or rarer than chance, ln((n -
    PAIR_DISCOUNT) N / (n(a) n(b))) plus ENDING_OFFSET, in half nats, for the pairs seen at least
    ENDING_LEAST times; a word's ending tells its case and number, which its neighbour agrees with."""
    words = sum(counts.values())
    top = (1 << COST_BITS) - 1
    alone, together = {}, {}
    for w, n in counts.items():
        e = ending_hash(w)
        alone[e] = alone.get(e, 0) + n
    for (a, b), n in pairs.items():
        key = (ending_hash(a), ending_hash(b))
        together[key] = together.get(key, 0) + n
    best = {}
    for (a, b), n in together.items():
        if n < ENDING_LEAST:
            continue
        gain = math.log((n - PAIR_DISCOUNT) * words / (alone[a] * alone[b]))
        value = max(0, min(top, round((gain + ENDING_OFFSET) * COST_SCALE)))
        h = a
        for k in range(4):
            h ^= (b >> (8 * k)) & 0xFF
            h = (h * 0x01000193) & 0xFFFFFFFF
        best[h & ~top & 0xFFFFFFFF] = value
    return sorted(key | value for key, value in best.items())


def prefix_records(counts):
    words = sum(counts.values())
    top = (1 << COST_BITS) - 1
    prefixes = {}
    for w, n in counts.items():
        for length in range(1, min(len(w), PREFIX_LETTERS) + 1):
            prefixes[w[:length]] = prefixes.get(w[:length], 0) + n
    best = {}
    for p, n in prefixes.items():
        if n < PREFIX_LEAST:
            continue
        key = form_hash(p) & ~top & 0xFFFFFFFF
        best[key] = max(best.get(key, 0), n)
    out = sorted(key | min(top, round(-math.log(n / words) * COST_SCALE)) for key, n in best.items())
    return out, -math.log((PREFIX_LEAST - 1) / words), len(prefixes)


def write_table(lines, name, table, tail):
    # Each string with its length: a compiler counts a long literal's characters one by one
    # against its limit of constant evaluation.
    lines.append(f"inline constexpr WordForms {name}{{")
    lines.append("    {")
    for i in range(0, len(table), RECORDS_PER_LINE):
        lines.append('    "' + "".join(encode(v) for v in table[i:i + RECORDS_PER_LINE]) + '"')
    lines.append(f"    , {len(table) * RECORD_DIGITS}}},")
    starts = index_of(table)
    lines.append("    {")
    for i in range(0, len(starts), OFFSETS_PER_LINE):
        lines.append('    "' + "".join(encode(v, INDEX_DIGITS) for v in starts[i:i + OFFSETS_PER_LINE]) + '"')
    lines.append(f"    , {len(starts) * INDEX_DIGITS}}},")
    lines.append(f"    {tail}}};")
    lines.append("")


def write_tables(lines, suffix, array, tables):
    """One table per language, named after it and `suffix`, each (code, records, unknown-cost
    text), and the array `array` of them."""
    for code, table, tail in tables:
        write_table(lines, corpus.NAMES[code].lower() + suffix, table, tail)
    lines.append("// In the order of Language.")
    lines.append(f"inline constexpr std::array<const WordForms*, 6> {array}{{" +
                 ", ".join("&" + corpus.NAMES[c].lower() + suffix for c in LANGUAGES) + "};")


def header_start(summaries):
    """The first lines of a generated header: what it was made from, a line per language."""
    return ["#pragma once", "",
            "// Generated by bench/repair/generate-word-model.py from the training part of the corpus;",
            "// do not edit."] + summaries


def write_header(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines + ["", "} // namespace qts", ""]))


def dictionary_forms(code, texts, counts):
    """The forms the language's hunspell dictionary gives the words the texts use, that the
    texts do not: each with its weight, the count of its word's forms in the texts shared out
    among all of them; and the share of unseen words such forms are, measured on a split of
    the texts (the forms of the words one half uses, among the words the other half adds)."""
    name = DICTIONARIES.get(code)
    if name is None:
        return {}, 0.0
    if not hunspell_forms.available(name):
        sys.exit(f"generate-word-model.py: no {name} dictionary in {hunspell_forms.FOLDER}: "
                 f"apt-get install {' '.join(PACKAGES)}")
    half = [t for t in texts if zlib.adler32(t.encode("utf-8")) % 2 == 0]
    half_counts, _ = count_forms(half, code)
    rest, _ = count_forms([t for t in texts if zlib.adler32(t.encode("utf-8")) % 2 == 1], code)
    letters = "".join(sorted(corpus.Language(code).letters))
    piece = re.compile("[" + letters + "]+")
    weights, half_forms = {}, set()
    for forms in hunspell_forms.Dictionary(name).words():
        pieces = {p for form in forms for p in piece.findall(form.lower())}
        seen = sum(counts.get(p, 0) for p in pieces)
        if seen:
            for p in pieces:
                if p not in counts:
                    weights[p] = weights.get(p, 0.0) + seen / len(pieces)
        if any(p in half_counts for p in pieces):
            half_forms.update(pieces)
    new = sum(n for w, n in rest.items() if w not in half_counts)
    known = sum(n for w, n in rest.items() if w not in half_counts and w in half_forms)
    return weights, known / new if new else 0.0


def records(counts, extra, share):
    """The records of the forms the texts use, and of `extra`'s (weighed as dictionary_forms
    gives them, together `share` of the chance of an unseen form); the unknown-form cost."""
    words = sum(counts.values())
    once = sum(1 for n in counts.values() if n == 1)
    unseen = max(once, 1) / words
    top = (1 << COST_BITS) - 1
    best = {}
    for w, n in counts.items():
        key = form_hash(w) & ~top & 0xFFFFFFFF
        best[key] = max(best.get(key, 0), round(-math.log(n / words * (1 - unseen)) * COST_SCALE))
    total = sum(extra.values())
    if not share:
        extra = {}
    for w, weight in extra.items():
        key = form_hash(w) & ~top & 0xFFFFFFFF
        if key not in best:
            best[key] = round(-math.log(unseen * share * weight / total) * COST_SCALE)
    out = sorted(key | min(top, value) for key, value in best.items())
    return out, -math.log(unseen * (1 - share)), words, len(counts), len(extra)


def main(argv):
    folder = None
    if len(argv) >= 2 and argv[0] == "--texts":
        folder, argv = argv[1], argv[2:]
    source = os.path.join(os.path.dirname(os.path.dirname(HERE)), "src/codepages")
    output = argv[0] if argv else os.path.join(source, "WordModel.h")
    pairs_output = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(output), "WordPairModel.h")
    prefixes_output = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(output), "WordPrefixModel.h")
    tables, pair_tables, prefix_tables = [], [], []
    for code in LANGUAGES:
        texts = read_texts(code, folder)
        counts, pairs = count_forms(texts, code)
        table, unknown, words, forms, added = records(counts, *dictionary_forms(code, texts, counts))
        tables.append((code, table, unknown, words, forms, added))
        pair_tables.append((code, pair_records(counts, pairs), sum(pairs.values()), len(pairs),
                            ending_records(counts, pairs)))
        prefix_tables.append((code,) + prefix_records(counts))
    lines = header_start([f"// {corpus.NAMES[code]}: {words} words, {forms} forms, {added} more forms of the same"
                          f" words from {DICTIONARIES.get(code, 'no')} dictionary, {len(table)} records."
                          for code, table, unknown, words, forms, added in tables])
    lines += [
        "",
        "#include <array>",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "namespace qts {",
        "",
        "// One language's word forms: records of five characters each, a number in base 90",
        "// (wordRecordBase; the characters from wordRecordFirstCharacter, \"?\" and the backslash",
        "// skipped), sorted. A record is the form's hash with its lowest wordCostBits bits",
        "// replaced by its cost, -ln of its share of the words in 1/wordCostScale nats.",
        "// starts: for each value of the hash's highest wordIndexBits bits, and one after them,",
        "// the first record whose hash has a value as high or higher, in wordIndexDigits digits.",
        "// unknownCost: -ln of the chance that a word is none of them.",
        "struct WordForms {",
        "    std::string_view records;",
        "    std::string_view starts;",
        "    double unknownCost;",
        "};",
        "",
        f"inline constexpr unsigned wordCostBits = {COST_BITS};",
        f"inline constexpr double wordCostScale = {COST_SCALE};",
        f"inline constexpr std::size_t wordRecordDigits = {RECORD_DIGITS};",
        f"inline constexpr unsigned wordIndexBits = {INDEX_BITS};",
        f"inline constexpr std::size_t wordIndexDigits = {INDEX_DIGITS};",
        f"inline constexpr std::uint32_t wordRecordBase = {BASE};",
        f"inline constexpr char wordRecordFirstCharacter = 0x{FIRST_CHARACTER:02X};",
        "",
    ]
    write_tables(lines, "Words", "wordForms", [(code, table, f"{unknown:.4f}") for code, table, unknown, *_ in tables])
    write_header(output, lines)

    lines = header_start([f"// {corpus.NAMES[code]}: {pairs} pairs of neighbours, {distinct} distinct, {len(table)} records,"
                          f" {len(endings)} records of pairs of endings."
                          for code, table, pairs, distinct, endings in pair_tables])
    lines += [
        "",
        "#include \"codepages/WordModel.h\"",
        "",
        "namespace qts {",
        "",
        "// One language's pairs of neighbouring forms, as WordForms holds forms: a record is the",
        "// hash of the pair (the first form's hash, then the second's bytes, lowest first) with its",
        "// lowest wordCostBits bits replaced by how much likelier the pair is than its forms apart,",
        "// ln of the ratio in 1/wordCostScale nats. unknownCost is not used: a pair the table lacks",
        "// is taken for no likelier than chance.",
        f"inline constexpr unsigned wordNeighbourGap = {NEIGHBOUR_GAP};",
        "",
    ]
    write_tables(lines, "Pairs", "wordPairs", [(code, table, "0") for code, table, *_ in pair_tables])
    lines += [
        "",
        "// The same of pairs of neighbours by their endings (WordFrequency::Form::endingHash), each",
        "// with how much likelier or rarer than chance the pair is, ln of the ratio, plus",
        "// wordEndingOffset nats, in 1/wordCostScale nats; a pair the table lacks is taken for chance.",
        f"inline constexpr unsigned wordWholeLetters = {WHOLE_LETTERS};",
        f"inline constexpr unsigned wordEndingLetters = {ENDING_LETTERS};",
        f"inline constexpr unsigned wordWholeMark = {WHOLE_MARK};",
        f"inline constexpr unsigned wordEndingMark = {ENDING_MARK};",
        f"inline constexpr double wordEndingOffset = {ENDING_OFFSET};",
        "",
    ]
    write_tables(lines, "EndingPairs", "wordEndingPairs", [(code, endings, "0") for code, *_, endings in pair_tables])
    write_header(pairs_output, lines)

    lines = header_start([f"// {corpus.NAMES[code]}: {distinct} beginnings, {len(table)} records."
                          for code, table, unknown, distinct in prefix_tables])
    lines += [
        "",
        "#include \"codepages/WordModel.h\"",
        "",
        "namespace qts {",
        "",
        "// One language's beginnings of words, as WordForms holds forms: a record is the hash of",
        "// up to wordPrefixLetters letters with its lowest wordCostBits bits replaced by -ln of",
        "// the share of the words that begin with them, in 1/wordCostScale nats. unknownCost: the",
        "// same for letters that begin fewer words than any record's.",
        f"inline constexpr std::size_t wordPrefixLetters = {PREFIX_LETTERS};",
        "",
    ]
    write_tables(lines, "Prefixes", "wordPrefixes",
                 [(code, table, f"{unknown:.4f}") for code, table, unknown, _ in prefix_tables])
    write_header(prefixes_output, lines)


if __name__ == "__main__":
    main(sys.argv[1:])
