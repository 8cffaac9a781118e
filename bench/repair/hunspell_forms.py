#!/usr/bin/env python3
"""The word forms of a hunspell dictionary (/usr/share/hunspell, Debian's hunspell-ru,
hunspell-uk, hunspell-be, hunspell-bg, hunspell-sr), word by word.

A dictionary is a list of words, each with flags that name the affixes it takes (NAME.dic),
and the affixes (NAME.aff): each strips some letters, adds others and applies only where the
word ends (a suffix) or begins (a prefix) as its condition says. A prefix and a suffix go
together when both allow it (cross product), and an affix may bring flags of its own for one
more suffix. Every form this makes is a form the dictionary accepts; words flagged as needing
an affix, forbidden, or found only inside compounds are not forms of their own. Compounds are
not made.

Usage: hunspell_forms.py NAME [WORD...]   prints each form of the dictionary NAME (ru_RU ...),
                                           or of the dictionary words given
"""

import os
import re
import sys

FOLDER = "/usr/share/hunspell"


def available(name):
    return all(os.path.exists(os.path.join(FOLDER, f"{name}.{kind}")) for kind in ("aff", "dic"))


class Affix:
    def __init__(self, kind, cross, strip, add, flags, condition):
        self.kind = kind
        self.cross = cross
        self.strip = strip
        self.add = add
        self.flags = flags
        anchored = (condition + "$") if kind == "SFX" else ("^" + condition)
        self.condition = None if condition == "." else re.compile(anchored)

    def apply(self, word):
        """The form this affix makes of `word`, or None where it does not apply."""
        if self.condition is not None and not self.condition.search(word):
            return None
        if self.kind == "SFX":
            if not word.endswith(self.strip):
                return None
            return word[:len(word) - len(self.strip)] + self.add
        if not word.startswith(self.strip):
            return None
        return self.add + word[len(self.strip):]


class Dictionary:
    def __init__(self, name):
        self.flag_kind = "char"
        self.ignore = ""
        self.affixes = {}
        self.special = set()
        with open(os.path.join(FOLDER, f"{name}.aff"), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        headers = {}
        for line in lines:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "FLAG" and len(fields) > 1:
                self.flag_kind = fields[1]
            elif fields[0] == "IGNORE" and len(fields) > 1:
                self.ignore = fields[1]
            elif fields[0] in ("NEEDAFFIX", "FORBIDDENWORD", "ONLYINCOMPOUND", "PSEUDOROOT") and len(fields) > 1:
                self.special.update(self.flags(fields[1]))
            elif fields[0] in ("PFX", "SFX") and len(fields) >= 4:
                key = (fields[0], fields[1])
                if key not in headers and fields[2] in ("Y", "N"):
                    headers[key] = fields[2] == "Y"
                    continue
                if key not in headers:
                    continue
                strip = "" if fields[2] == "0" else fields[2]
                add, _, flags = fields[3].partition("/")
                add = "" if add == "0" else add
                affix = Affix(fields[0], headers[key], self.clean(strip), self.clean(add), self.flags(flags),
                               fields[4] if len(fields) > 4 else ".")
                self.affixes.setdefault(fields[1], []).append(affix)
        self.dic = os.path.join(FOLDER, f"{name}.dic")

    def clean(self, text):
        for c in self.ignore:
            text = text.replace(c, "")
        return text

    def flags(self, text):
        if not text:
            return []
        if self.flag_kind == "long":
            return [text[i:i + 2] for i in range(0, len(text) - 1, 2)]
        if self.flag_kind == "num":
            return [f for f in text.split(",") if f]
        return list(text)

    def of(self, word, flags):
        """Every form of one dictionary word."""
        word = self.clean(word)
        forms = set() if self.special.intersection(flags) else {word}
        suffixed = []
        for flag in flags:
            for affix in self.affixes.get(flag, ()):
                if affix.kind != "SFX":
                    continue
                form = affix.apply(word)
                if form is None:
                    continue
                if not self.special.intersection(affix.flags):
                    forms.add(form)
                suffixed.append((form, affix.cross))
                for more in affix.flags:
                    for second in self.affixes.get(more, ()):
                        if second.kind == "SFX":
                            twice = second.apply(form)
                            if twice is not None:
                                forms.add(twice)
        for flag in flags:
            for affix in self.affixes.get(flag, ()):
                if affix.kind != "PFX":
                    continue
                bases = [word] + ([form for form, cross in suffixed if cross] if affix.cross else [])
                for base in bases:
                    form = affix.apply(base)
                    if form is not None:
                        forms.add(form)
        return forms

    def words(self):
        """For each word of the dictionary, the set of its forms."""
        with open(self.dic, encoding="utf-8", errors="replace") as f:
            next(f, None)
            for line in f:
                line = line.strip()
                if not line or line.startswith("\t"):
                    continue
                entry = line.split()[0] if self.flag_kind != "char" else line.split("\t")[0].split(" ")[0]
                word, _, flags = entry.partition("/")
                if word:
                    yield self.of(word, self.flags(flags))


def main(argv):
    if not argv:
        sys.exit(__doc__)
    dictionary = Dictionary(argv[0])
    if len(argv) > 1:
        for wanted in argv[1:]:
            for forms in dictionary.words():
                if wanted in forms:
                    print(" ".join(sorted(forms)))
        return
    seen = set()
    for forms in dictionary.words():
        seen.update(forms)
    for form in sorted(seen):
        print(form)


if __name__ == "__main__":
    main(sys.argv[1:])
