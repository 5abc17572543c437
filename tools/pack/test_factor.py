#!/usr/bin/python3
"""Checks that build_pack's factored alternations match exactly as the lists they replace.

    /usr/bin/python3 tools/pack/test_factor.py

Python's `re` has the same leftmost-first semantics as the engines for what is checked here (literal
lists, groups, look-ahead, case-insensitive groups), so each pattern and its factored form must give
the same matches, spans and groups, on texts built from the lists' own words.
"""

import random
import re
import unittest

from build_pack import factor_alternations

WORDS = ["de", "de la", "de l'", "des", "du", "d'", "Le", "La", "Les", "LE", "le", "Leur", "Marie",
         "Marie-Claire", "Mari", "Ma", "Max", "Maxime", "Jean", "Jean-Marc", "Jeanne", "é", "É", "Élise",
         "élise", "Ève", "ève", "CAF", "CAFE", "CA", "C.A.F", "a+b", "x|y"]


def lit(w):
    return re.sub(r"([\\.^$|?*+()\[\]{}])", r"\\\1", w)


def texts(rng, words, count):
    pieces = words + [" ", "  ", "-", "'", "x", "ab", "\n", "É", "e"]
    return ["".join(rng.choice(pieces) for _ in range(rng.randint(0, 40))) for _ in range(count)]


def shares_prefix(words):
    return len({w[0] for w in words}) < len(set(words))


def matches(pattern, text):
    return [(m.span(), m.groups()) for m in re.finditer(pattern, text)]


class FactorTest(unittest.TestCase):
    def check(self, template, rng, changed=None):
        for _ in range(60):
            words = rng.sample(WORDS, rng.randint(2, len(WORDS)))
            if rng.random() < 0.5:
                words.sort(key=lambda w: (-len(w), w))
            alternation = "|".join(lit(w) for w in words)
            pattern = template.replace("L", alternation)
            factored = factor_alternations(pattern)
            if changed is not None and changed(words):
                self.assertNotEqual(factored, pattern)
            re.compile(factored)
            for text in texts(rng, words, 40):
                self.assertEqual(matches(factored, text), matches(pattern, text), (pattern, factored, text))

    def test_positive_lists_keep_their_order(self):
        rng = random.Random(1)
        self.check(r"(?:L)", rng)
        self.check(r"(?:L) ?(\w*)", rng)
        self.check(r"(?:L)(?:e|s)?", rng)
        self.check(r"(?i:L)[a-z]*", rng)

    def test_look_ahead_lists_are_always_factored(self):
        rng = random.Random(2)
        self.check(r"\b(?!(?:L)\b)\w+", rng, changed=shares_prefix)
        self.check(r"\w+(?= (?:L))", rng, changed=shares_prefix)
        self.check(r"(?=(?i:L)x)\w", rng, changed=shares_prefix)

    def test_left_alone(self):
        for pattern in [r"(?<!(?:ab|ac))x", r"(?=(a)(?:ab|a|abc))", r"(?:ab|a|abc)", r"(?:a|b\d)", r"(?>ab|ac)", r"(?:ab|)",
                        r"(?=(?:ab|ac)"]:
            self.assertEqual(factor_alternations(pattern), pattern)

    def test_shared_prefixes(self):
        self.assertEqual(factor_alternations(r"(?!(?:Le|La|Les)\b)"), r"(?!(?:L(?:e(?:|s)|a))\b)")
        self.assertEqual(factor_alternations(r"(?:de la |de l'|du |des |de |d')"),
                         r"(?:d(?:e(?: (?:l(?:a |')|)|s )|u |'))")


if __name__ == "__main__":
    unittest.main()
