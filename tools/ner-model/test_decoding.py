"""Tests of the label decoding that model.onnx holds: /usr/bin/python3 -m unittest discover tools/ner-model"""

import itertools
import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

try:
    import torch

    import model as M
except ImportError:  # python3-torch is a dev-time package
    torch = None

LABELS = ["O", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC"]
# Token ids of a toy vocabulary: 0 [PAD], 1 [UNK], 2 [CLS], 3 [SEP], 4 [MASK], 5–7 first pieces, 8–9 "##" pieces,
# 10–11 link words, 12–13 first pieces with a capital letter, 14 a sentence's end.
VOCAB = {"[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3, "[MASK]": 4, "jean": 5, "dupont": 6, "lyon": 7,
         "##pont": 8, "##s": 9, "de": 10, "'": 11, "Paris": 12, "Jean": 13, ".": 14}
PENALTY = 2.0
CAPITAL_COST = 0.7
START_COST = 1.3


SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]


def kind_of(i):
    return M.kinds_of_vocab(VOCAB, SPECIALS)[i]


def capitalised(i):
    piece = next(p for p, j in VOCAB.items() if j == i)
    return piece[:1].isupper()


def allowed(prev, lab, kind, prev_kind):
    """Whether label `lab` may follow `prev` at a position of this kind (the decoding's rules, written out)."""
    t = lambda l: l[2:] if l != "O" else None  # noqa: E731
    if kind == M.CONTINUATION:
        return lab == "O" if prev == "O" else lab == "I-" + t(prev)
    if prev_kind == M.LINK and prev != "O" and lab != "I-" + t(prev):
        return False
    if kind == M.SPECIAL:
        return lab == "O"
    return not lab.startswith("I-") or (prev != "O" and t(prev) == t(lab))


def step(prev, c, pos, ids, lp):
    """What label `c` at `pos` after label `prev` adds to a path's score, or None where it may not stand."""
    lab = LABELS[c]
    kind = kind_of(ids[pos])
    if not allowed(prev, lab, kind, kind_of(ids[pos - 1]) if pos else M.SPECIAL):
        return None
    if kind not in (M.FIRST, M.LINK):
        return 0.0
    score = float(lp[pos, c])
    if lab.startswith("B-") and prev != "O" and prev[2:] == lab[2:]:
        score -= PENALTY
    if lab.startswith("B-") and capitalised(ids[pos]):
        score -= CAPITAL_COST
        if pos == 0 or kind_of(ids[pos - 1]) == M.SPECIAL or ids[pos - 1] == VOCAB["."]:
            score -= START_COST
    return score


def brute_force(ids, logits):
    """The best label path by enumeration, or None when two paths tie within 1e-4."""
    lp = torch.log_softmax(logits, -1)
    scored = []
    for path in itertools.product(range(len(LABELS)), repeat=len(ids)):
        prev, score, ok = "O", 0.0, True
        for pos, c in enumerate(path):
            add = step(prev, c, pos, ids, lp)
            if add is None:
                ok = False
                break
            score += add
            prev = LABELS[c]
        if ok:
            scored.append((score, path))
    scored.sort(reverse=True)
    if len(scored) > 1 and scored[0][0] - scored[1][0] < 1e-4:
        return None
    return list(scored[0][1])


@unittest.skipIf(torch is None, "python3-torch n'est pas installé")
class DecodingTest(unittest.TestCase):
    def decode(self, ids, logits, mask=None):
        dec = M.BioDecoding(LABELS, M.kinds_of_vocab(VOCAB, SPECIALS), PENALTY,
                            capital_of_id=M.capitals_of_vocab(VOCAB), capital_opening_cost=CAPITAL_COST,
                            sentence_end_of_id=M.sentence_ends_of_vocab(VOCAB), sentence_start_cost=START_COST)
        x = torch.tensor([ids])
        m = torch.ones_like(x) if mask is None else torch.tensor([mask])
        with torch.no_grad():
            return dec(x, m, logits.unsqueeze(0))[0]

    def test_best_class_is_the_best_path_of_the_brute_force(self):
        rng = random.Random(3)
        torch.manual_seed(3)
        checked = 0
        for _ in range(150):
            n = rng.randint(1, 5)
            ids = [rng.choice([2, 3, 1, 5, 6, 7, 8, 9, 8, 10, 11, 12, 13, 14, 13]) for _ in range(n)]
            logits = torch.randn(n, len(LABELS)) * 3
            want = brute_force(ids, logits)
            if want is None:
                continue
            self.assertEqual(self.decode(ids, logits).argmax(-1).tolist(), want, ids)
            checked += 1
        self.assertGreater(checked, 100)

    def test_long_sequences_equal_a_sequential_viterbi(self):
        """Past the doublings' first rounds: 300 positions against a plain dynamic programme."""
        torch.manual_seed(5)
        rng = random.Random(5)
        ids = [2] + [rng.choice([5, 6, 7, 8, 9, 1, 10, 11, 12, 13, 14]) for _ in range(298)] + [3]
        logits = torch.randn(len(ids), len(LABELS)) * 2
        lp = torch.log_softmax(logits, -1)
        best = {"O": (0.0, [])}
        for pos in range(len(ids)):
            nxt = {}
            for prev, (score, path) in best.items():
                for c, lab in enumerate(LABELS):
                    add = step(prev, c, pos, ids, lp)
                    if add is None:
                        continue
                    s = score + add
                    if lab not in nxt or s > nxt[lab][0]:
                        nxt[lab] = (s, path + [c])
            best = nxt
        want = max(best.values())[1]
        self.assertEqual(self.decode(ids, logits).argmax(-1).tolist(), want)

    def test_a_decision_can_hang_on_a_piece_three_hundred_positions_later(self):
        # "jean" leans to O, but its word goes on for 297 pieces to "dupont", sure to continue a person:
        # only the whole window's products see both.
        ids = [2, 5] + [9] * 297 + [6, 3]
        logits = torch.zeros(len(ids), len(LABELS))
        logits[1, LABELS.index("O")] = 1.0
        logits[299, LABELS.index("I-PER")] = 5.0
        got = self.decode(ids, logits).argmax(-1).tolist()
        self.assertEqual(LABELS[got[1]], "B-PER")
        self.assertEqual({LABELS[c] for c in got[2:300]}, {"I-PER"})

    def test_labels_that_break_the_bio_steps_are_mended(self):
        # Per token, the plain best classes would read: [CLS] O, jean B-PER, ##pont I-ORG, dupont I-LOC, [SEP] I-PER.
        big = 6.0
        rows = [("O", 0), ("B-PER", 0), ("I-ORG", 0.2), ("I-LOC", 0), ("I-PER", 0)]
        logits = torch.zeros(5, len(LABELS))
        for pos, (lab, extra) in enumerate(rows):
            logits[pos, LABELS.index(lab)] = big + extra
        logits[1, LABELS.index("B-ORG")] = big - 0.5
        logits[3, LABELS.index("O")] = big - 1.0
        got = [LABELS[c] for c in self.decode([2, 5, 8, 6, 3], logits).argmax(-1).tolist()]
        # The word "jean##pont" takes its first piece's decision; "dupont" cannot open with I-; specials are O.
        self.assertEqual(got, ["O", "B-PER", "I-PER", "O", "O"])

    def test_an_entity_never_ends_on_a_link_word(self):
        # « jean de » would be the plain best person, « de » leaning to I-PER; the path must either carry the
        # person on to « lyon » or end it before « de ».
        big = 6.0
        for lyon_person, want in ((big - 1.0, ["O", "B-PER", "I-PER", "I-PER", "O"]),
                                  (-big, ["O", "B-PER", "O", "O", "O"])):
            logits = torch.zeros(5, len(LABELS))
            logits[1, LABELS.index("B-PER")] = big
            logits[2, LABELS.index("I-PER")] = big
            logits[2, LABELS.index("O")] = big - 2.0
            logits[3, LABELS.index("O")] = big
            logits[3, LABELS.index("I-PER")] = lyon_person
            got = [LABELS[c] for c in self.decode([2, 5, 10, 7, 3], logits).argmax(-1).tolist()]
            self.assertEqual(got, want, lyon_person)

    def test_opening_on_a_capital_letter_costs_and_going_on_does_not(self):
        # Inside a sentence (after « lyon de »), the same thin margin of B-PER over O opens a person on « jean »,
        # not on « Jean »; on « Paris » after a sure « jean », I-PER needs no more than it would on « lyon ».
        margin = CAPITAL_COST / 2
        for first, want in ((5, "B-PER"), (13, "O")):
            logits = torch.zeros(5, len(LABELS))
            logits[1:3, LABELS.index("O")] = 5.0
            logits[3, LABELS.index("B-PER")] = margin
            got = self.decode([2, 7, 10, first, 3], logits).argmax(-1).tolist()
            self.assertEqual(LABELS[got[3]], want, first)
        for second in (7, 12):
            logits = torch.zeros(4, len(LABELS))
            logits[1, LABELS.index("B-PER")] = 6.0
            logits[2, LABELS.index("I-PER")] = margin
            got = [LABELS[c] for c in self.decode([2, 5, second, 3], logits).argmax(-1).tolist()]
            self.assertEqual(got, ["O", "B-PER", "I-PER", "O"], second)

    def test_a_capital_at_a_sentence_start_costs_more(self):
        # A margin above the capital's cost but below the sentence start's: « Jean » opens a person after
        # « jean de », not at the window's start, nor after « . » or a special token.
        margin = CAPITAL_COST + START_COST / 2
        for before, want in (([2, 5, 10], "B-PER"), ([], "O"), ([2, 5, 14], "O"), ([2, 5, 3], "O")):
            ids = before + [13, 3]
            logits = torch.zeros(len(ids), len(LABELS))
            logits[:-2, LABELS.index("O")] = 5.0
            logits[-2, LABELS.index("B-PER")] = margin
            got = self.decode(ids, logits).argmax(-1).tolist()
            self.assertEqual(LABELS[got[-2]], want, before)

    def test_capitals_and_sentence_ends_of_a_vocabulary(self):
        self.assertEqual([i for i, c in enumerate(M.capitals_of_vocab(VOCAB)) if c], [12, 13])
        self.assertEqual([i for i, c in enumerate(M.sentence_ends_of_vocab(VOCAB)) if c], [14])

    def test_only_the_chosen_class_moves_and_stays_just_above_the_best(self):
        torch.manual_seed(11)
        logits = torch.randn(6, len(LABELS)) * 2
        ids = [2, 5, 9, 6, 7, 3]
        out = self.decode(ids, logits)
        for pos in range(len(ids)):
            chosen = int(out[pos].argmax())
            others = [c for c in range(len(LABELS)) if c != chosen]
            self.assertTrue(torch.equal(out[pos, others], logits[pos, others]))
            self.assertAlmostEqual(float(out[pos, chosen]), float(logits[pos].max()) + 1e-3, places=5)

    def test_padding_is_outside_any_entity(self):
        logits = torch.zeros(4, len(LABELS))
        logits[:, LABELS.index("B-PER")] = 5.0
        got = self.decode([2, 5, 3, 0], logits, mask=[1, 1, 1, 0]).argmax(-1).tolist()
        self.assertEqual([LABELS[c] for c in got], ["O", "B-PER", "O", "O"])


if __name__ == "__main__":
    unittest.main()
