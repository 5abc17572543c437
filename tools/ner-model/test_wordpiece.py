"""Tests of the reference tokenizer: /usr/bin/python3 -m unittest discover tools/ner-model"""

import collections
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wordpiece  # noqa: E402

PIECES = ["Jean", "Du", "##pon", "##t", "##p", "à", "L", "##y", "##on", ".", "'", "’", "l", "enfant",
          "王", "€", "10", "##€", "c", "##œur", "é", "##t", "##é", "##l"]


def tok():
    vocab = {t: i for i, t in enumerate(wordpiece.SPECIAL_TOKENS)}
    for p in PIECES:
        vocab.setdefault(p, len(vocab))
    return wordpiece.WordPieceTokenizer(vocab)


def pieces(text, special=False):
    e = tok().encode(text, add_special_tokens=special)
    return [(t, text.encode()[s:b].decode()) for t, (s, b) in zip(e.tokens, e.offsets)]


class Encode(unittest.TestCase):
    def test_greedy_longest_match_with_prefix(self):
        self.assertEqual(pieces("Jean Dupont"), [("Jean", "Jean"), ("Du", "Du"), ("##pon", "pon"), ("##t", "t")])

    def test_word_with_an_unmatched_part_is_one_unk(self):
        e = tok().encode("Jean Dupontx à", add_special_tokens=False)
        self.assertEqual(e.tokens, ["Jean", "[UNK]", "à"])
        self.assertEqual(e.offsets[1], (5, 12))

    def test_byte_offsets_after_multibyte_characters(self):
        text = "à Lyon."
        e = tok().encode(text, add_special_tokens=False)
        self.assertEqual(e.offsets, [(0, 2), (3, 4), (4, 5), (5, 7), (7, 8)])

    def test_punctuation_is_isolated_both_apostrophes(self):
        self.assertEqual([t for t, _ in pieces("l'enfant l’enfant")], ["l", "'", "enfant", "l", "’", "enfant"])

    def test_non_ascii_symbol_stays_in_the_word(self):
        # € is a currency symbol (Sc), not punctuation: "10€" is one word of two pieces.
        self.assertEqual([t for t, _ in pieces("10€")], ["10", "##€"])

    def test_clean_text_removes_controls_and_keeps_offsets(self):
        text = "Jea\u00adn\u0000 \u200bà\ufffd"
        e = tok().encode(text, add_special_tokens=False)
        self.assertEqual(e.tokens, ["Jean", "à"])
        self.assertEqual(e.offsets, [(0, 6), (11, 13)])

    def test_vertical_tab_is_removed_not_a_separator(self):
        self.assertEqual([t for t, _ in pieces("Jea\u000bn")], ["Jean"])

    def test_unicode_white_space_separates(self):
        self.assertEqual([t for t, _ in pieces("Jean\u00a0à\u202fl\u3000à")], ["Jean", "à", "l", "à"])

    def test_ideographs_become_words(self):
        self.assertEqual(pieces("à王à"), [("à", "à"), ("王", "王"), ("à", "à")])

    def test_word_longer_than_the_limit_is_unk(self):
        self.assertEqual([t for t, _ in pieces("l" * 101)], ["[UNK]"])
        self.assertEqual([t for t, _ in pieces("l" * 100)], ["l"] + ["##l"] * 99)

    def test_literal_special_tokens_are_matched_on_raw_text(self):
        e = tok().encode("à[MASK]à [mask]", add_special_tokens=False)
        self.assertEqual(e.tokens, ["à", "[MASK]", "à", "[UNK]", "[UNK]", "[UNK]"])
        self.assertEqual(e.offsets[1], (2, 8))
        self.assertEqual(e.special_tokens_mask, [0] * 6)

    def test_post_processor_adds_cls_and_sep(self):
        e = tok().encode("à", add_special_tokens=True)
        self.assertEqual(e.tokens, ["[CLS]", "à", "[SEP]"])
        self.assertEqual(e.special_tokens_mask, [1, 0, 1])
        self.assertEqual(e.offsets, [(0, 0), (0, 2), (0, 0)])
        self.assertEqual(tok().encode("", add_special_tokens=True).tokens, ["[CLS]", "[SEP]"])
        self.assertEqual(tok().encode(" \n", add_special_tokens=False).tokens, [])


class FileFormat(unittest.TestCase):
    def test_round_trip_and_refusal_of_other_settings(self):
        t = tok()
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "tokenizer.json")
            t.save(path)
            again = wordpiece.WordPieceTokenizer.from_file(path)
            self.assertEqual(again.encode("Jean Dupont").ids, t.encode("Jean Dupont").ids)
            with open(path, encoding="utf-8") as f:
                doc = json.load(f)
            doc["normalizer"]["lowercase"] = True
            with open(path, "w", encoding="utf-8") as f:
                json.dump(doc, f)
            with self.assertRaises(ValueError):
                wordpiece.WordPieceTokenizer.from_file(path)


class Training(unittest.TestCase):
    def test_merges_frequent_pairs_and_covers_the_alphabet(self):
        counts = collections.Counter({"Dupont": 50, "Durand": 40, "pont": 30})
        vocab = wordpiece.train_vocab(counts, vocab_size=400)
        t = wordpiece.WordPieceTokenizer(vocab)
        self.assertEqual(t.encode("Dupont", add_special_tokens=False).tokens, ["Dupont"])
        for c in "œŒ’«»é":
            self.assertIn(c, vocab)
            self.assertIn("##" + c, vocab)
        self.assertEqual([vocab[s] for s in wordpiece.SPECIAL_TOKENS], [0, 1, 2, 3, 4])


if __name__ == "__main__":
    unittest.main()
