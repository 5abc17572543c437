"""WordPiece tokenizer in the tokenizer.json format, and its vocabulary trainer.

The encoder reproduces, step by step, what a reader of tokenizer.json does with
the configuration this model ships (and refuses any other configuration):

  1. added tokens: special tokens are matched on the raw text, leftmost-longest,
     before anything else; the text between them goes through steps 2 to 4;
  2. BertNormalizer(clean_text, handle_chinese_chars, no lowercase, no accent
     stripping): U+0000, U+FFFD and every character of general category C*
     except TAB, LF and CR are removed; every White_Space character becomes a
     space; CJK ideographs are surrounded by spaces;
  3. BertPreTokenizer: split on White_Space (dropped), then isolate every
     punctuation character (ASCII punctuation or Unicode category P*);
  4. WordPiece: greedy longest match from the left, "##" before every piece
     but the first, and a whole word becomes one "[UNK]" when it is longer
     than max_input_chars_per_word characters or when some part of it matches
     no piece;
  5. TemplateProcessing "[CLS] $A [SEP]" when special tokens are asked for.

Offsets are byte offsets into the UTF-8 text given to encode(); special tokens
added by the post-processor have the offsets (0, 0) and a mask entry of 1.
Character categories come from Python's unicodedata (its Unicode version is
recorded with the golden set).
"""

from __future__ import annotations

import collections
import heapq
import json
import unicodedata
from dataclasses import dataclass, field

SPECIAL_TOKENS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
PREFIX = "##"
MAX_INPUT_CHARS_PER_WORD = 100

# The White_Space property (what Rust's char::is_whitespace tests). U+001C to
# U+001F are not in it: they are controls and clean_text removes them.
_WHITE_SPACE = frozenset(
    [0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680]
    + list(range(0x2000, 0x200B))
    + [0x2028, 0x2029, 0x202F, 0x205F, 0x3000]
)
_ASCII_PUNCT = frozenset("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
_CJK_RANGES = (
    (0x4E00, 0x9FFF),
    (0x3400, 0x4DBF),
    (0x20000, 0x2A6DF),
    (0x2A700, 0x2B73F),
    (0x2B740, 0x2B81F),
    (0x2B920, 0x2CEAF),
    (0xF900, 0xFAFF),
    (0x2F800, 0x2FA1F),
)


def is_whitespace(c: str) -> bool:
    return ord(c) in _WHITE_SPACE


def is_control(c: str) -> bool:
    # TAB, LF and CR are controls but count as white space for clean_text.
    if c in "\t\n\r":
        return False
    return unicodedata.category(c).startswith("C")


def is_punctuation(c: str) -> bool:
    return c in _ASCII_PUNCT or unicodedata.category(c).startswith("P")


def is_chinese_char(c: str) -> bool:
    cp = ord(c)
    return any(lo <= cp <= hi for lo, hi in _CJK_RANGES)


def _chars_with_offsets(text: str, base: int):
    """(char, byte start, byte end) for each character of text, offsets shifted by base."""
    out = []
    pos = base
    for c in text:
        n = len(c.encode("utf-8"))
        out.append((c, pos, pos + n))
        pos += n
    return out


def normalize(chars):
    """BertNormalizer over (char, start, end) triples; inserted spaces take the offsets of their ideograph."""
    out = []
    for c, s, e in chars:
        cp = ord(c)
        if cp == 0 or cp == 0xFFFD or is_control(c):
            continue
        if is_whitespace(c):
            out.append((" ", s, e))
        elif is_chinese_char(c):
            out.append((" ", s, e))
            out.append((c, s, e))
            out.append((" ", s, e))
        else:
            out.append((c, s, e))
    return out


def pre_tokenize(chars):
    """BertPreTokenizer: lists of (char, start, end) making up each word."""
    words = []
    cur = []
    for t in chars:
        c = t[0]
        if is_whitespace(c):
            if cur:
                words.append(cur)
                cur = []
        elif is_punctuation(c):
            if cur:
                words.append(cur)
                cur = []
            words.append([t])
        else:
            cur.append(t)
    if cur:
        words.append(cur)
    return words


def words_of_text(text: str):
    """Pre-tokenised words of a plain text (no added-token extraction): for vocabulary training."""
    return ["".join(c for c, _, _ in w) for w in pre_tokenize(normalize(_chars_with_offsets(text, 0)))]


@dataclass
class Encoding:
    ids: list = field(default_factory=list)
    tokens: list = field(default_factory=list)
    offsets: list = field(default_factory=list)  # (byte start, byte end)
    special_tokens_mask: list = field(default_factory=list)
    word_ids: list = field(default_factory=list)  # index of the pre-token, None for special tokens

    def append(self, tid, tok, off, special, word):
        self.ids.append(tid)
        self.tokens.append(tok)
        self.offsets.append(off)
        self.special_tokens_mask.append(special)
        self.word_ids.append(word)


class WordPieceTokenizer:
    def __init__(self, vocab: dict):
        self.vocab = vocab
        self.inv = {i: t for t, i in vocab.items()}
        self.unk_id = vocab["[UNK]"]
        self.cls_id = vocab["[CLS]"]
        self.sep_id = vocab["[SEP]"]
        self.pad_id = vocab["[PAD]"]
        # Added tokens, longest first so that a scan at one position is leftmost-longest.
        self.added = sorted(SPECIAL_TOKENS, key=len, reverse=True)
        self._cache = {}

    # ---- tokenizer.json -------------------------------------------------

    @classmethod
    def from_file(cls, path: str) -> "WordPieceTokenizer":
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        expect = tokenizer_json({})
        for key in ("truncation", "padding", "normalizer", "pre_tokenizer", "post_processor"):
            if doc.get(key) != expect[key]:
                raise ValueError(f"tokenizer.json: unsupported {key}: {doc.get(key)!r}")
        model = doc["model"]
        for key in ("type", "unk_token", "continuing_subword_prefix", "max_input_chars_per_word"):
            if model.get(key) != expect["model"][key]:
                raise ValueError(f"tokenizer.json: unsupported model.{key}")
        added = [(t["id"], t["content"]) for t in doc["added_tokens"]]
        if added != [(i, t) for i, t in enumerate(SPECIAL_TOKENS)]:
            raise ValueError("tokenizer.json: unexpected added tokens")
        return cls(model["vocab"])

    def save(self, path: str) -> None:
        with open(path, "w", encoding="utf-8") as f:
            json.dump(tokenizer_json(self.vocab), f, ensure_ascii=False, indent=2)
            f.write("\n")

    # ---- encoding -------------------------------------------------------

    def word_pieces(self, word: str):
        """Pieces of one pre-tokenised word as (id, token, char start, char end)."""
        hit = self._cache.get(word)
        if hit is not None:
            return hit
        n = len(word)
        if n > MAX_INPUT_CHARS_PER_WORD:
            res = [(self.unk_id, "[UNK]", 0, n)]
        else:
            res = []
            start = 0
            while start < n:
                end = n
                found = None
                while start < end:
                    sub = word[start:end]
                    if start > 0:
                        sub = PREFIX + sub
                    tid = self.vocab.get(sub)
                    if tid is not None:
                        found = (tid, sub, start, end)
                        break
                    end -= 1
                if found is None:
                    res = [(self.unk_id, "[UNK]", 0, n)]
                    break
                res.append(found)
                start = end
        if len(self._cache) < 2_000_000:
            self._cache[word] = res
        return res

    def _split_added(self, text: str):
        """Segments (is_added, text, byte offset) of text around literal special tokens."""
        segs = []
        i = 0
        last = 0
        byte_of = None
        while i < len(text):
            m = None
            if text[i] == "[":
                for tok in self.added:
                    if text.startswith(tok, i):
                        m = tok
                        break
            if m is None:
                i += 1
                continue
            if byte_of is None:
                byte_of = byte_index(text)
            if last < i:
                segs.append((False, text[last:i], byte_of[last]))
            segs.append((True, m, byte_of[i]))
            i += len(m)
            last = i
        if last < len(text):
            segs.append((False, text[last:], byte_of[last] if byte_of else 0))
        return segs

    def encode(self, text: str, add_special_tokens: bool = True) -> Encoding:
        enc = Encoding()
        if add_special_tokens:
            enc.append(self.cls_id, "[CLS]", (0, 0), 1, None)
        word = 0
        for is_added, seg, base in self._split_added(text):
            if is_added:
                n = len(seg.encode("utf-8"))
                enc.append(self.vocab[seg], seg, (base, base + n), 0, word)
                word += 1
                continue
            for w in pre_tokenize(normalize(_chars_with_offsets(seg, base))):
                s = "".join(c for c, _, _ in w)
                for tid, tok, a, b in self.word_pieces(s):
                    enc.append(tid, tok, (w[a][1], w[b - 1][2]), 0, word)
                word += 1
        if add_special_tokens:
            enc.append(self.sep_id, "[SEP]", (0, 0), 1, None)
        return enc

    def num_special_tokens_to_add(self) -> int:
        return 2


def byte_index(text: str):
    """Byte offset of each character index of text (and of its end)."""
    out = [0] * (len(text) + 1)
    pos = 0
    for i, c in enumerate(text):
        out[i] = pos
        pos += len(c.encode("utf-8"))
    out[len(text)] = pos
    return out


def tokenizer_json(vocab: dict) -> dict:
    """The tokenizer.json document for a WordPiece vocabulary (ids 0-4 are the special tokens)."""
    special = lambda tok: {"id": tok, "ids": [SPECIAL_TOKENS.index(tok)], "tokens": [tok]}  # noqa: E731
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [
            {
                "id": i,
                "content": t,
                "single_word": False,
                "lstrip": False,
                "rstrip": False,
                "normalized": False,
                "special": True,
            }
            for i, t in enumerate(SPECIAL_TOKENS)
        ],
        "normalizer": {
            "type": "BertNormalizer",
            "clean_text": True,
            "handle_chinese_chars": True,
            "strip_accents": False,
            "lowercase": False,
        },
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [
                {"SpecialToken": {"id": "[CLS]", "type_id": 0}},
                {"Sequence": {"id": "A", "type_id": 0}},
                {"SpecialToken": {"id": "[SEP]", "type_id": 0}},
            ],
            "pair": [
                {"SpecialToken": {"id": "[CLS]", "type_id": 0}},
                {"Sequence": {"id": "A", "type_id": 0}},
                {"SpecialToken": {"id": "[SEP]", "type_id": 0}},
                {"Sequence": {"id": "B", "type_id": 1}},
                {"SpecialToken": {"id": "[SEP]", "type_id": 1}},
            ],
            "special_tokens": {"[CLS]": special("[CLS]"), "[SEP]": special("[SEP]")},
        },
        "decoder": {"type": "WordPiece", "prefix": PREFIX, "cleanup": True},
        "model": {
            "type": "WordPiece",
            "unk_token": "[UNK]",
            "continuing_subword_prefix": PREFIX,
            "max_input_chars_per_word": MAX_INPUT_CHARS_PER_WORD,
            "vocab": vocab,
        },
    }


# ---- vocabulary training ------------------------------------------------


# Characters always in the vocabulary (alone and as "##" pieces) whatever their count in the
# training text: printable ASCII, the letters of French with their accents in both cases, and the
# punctuation and signs of French typography.
BASE_ALPHABET = (
    "".join(chr(c) for c in range(0x21, 0x7F))
    + "àâäæçéèêëîïôöœùûüÿÀÂÄÆÇÉÈÊËÎÏÔÖŒÙÛÜŸ"
    + "’‘“”«»‹›–—…•·€£°§²³¹ºª×÷±µ"
)


def train_vocab(word_counts: collections.Counter, vocab_size: int, min_frequency: int = 2, min_char_count: int = 3):
    """WordPiece vocabulary learnt by pair merges over word frequencies.

    Symbols inside a word carry the "##" prefix, so a merge of "a" and "##b"
    makes "ab" and one of "##a" and "##b" makes "##ab". The alphabet is every
    character seen at least min_char_count times, in both forms; merges are
    taken by descending pair count, ties by the smaller pair, until the
    vocabulary has vocab_size entries or no pair occurs min_frequency times.
    """
    char_counts = collections.Counter()
    for w, n in word_counts.items():
        for c in w:
            char_counts[c] += n
    alphabet = sorted(set(BASE_ALPHABET) | {c for c, n in char_counts.items() if n >= min_char_count})
    alpha = set(alphabet)
    vocab = {t: i for i, t in enumerate(SPECIAL_TOKENS)}
    for c in alphabet:
        vocab.setdefault(c, len(vocab))
    for c in alphabet:
        vocab.setdefault(PREFIX + c, len(vocab))

    words = []
    counts = []
    for w, n in word_counts.items():
        if len(w) > MAX_INPUT_CHARS_PER_WORD or any(c not in alpha for c in w):
            continue
        words.append([w[0]] + [PREFIX + c for c in w[1:]])
        counts.append(n)

    pair_counts = collections.Counter()
    where = collections.defaultdict(set)
    for wi, syms in enumerate(words):
        n = counts[wi]
        for a, b in zip(syms, syms[1:]):
            pair_counts[(a, b)] += n
            where[(a, b)].add(wi)
    heap = [(-n, p) for p, n in pair_counts.items()]
    heapq.heapify(heap)

    def merged(a, b):
        return a + b[len(PREFIX):]

    while len(vocab) < vocab_size and heap:
        negn, pair = heapq.heappop(heap)
        n = pair_counts.get(pair, 0)
        if n != -negn:
            if n >= min_frequency:
                heapq.heappush(heap, (-n, pair))
            continue
        if n < min_frequency:
            break
        a, b = pair
        new = merged(a, b)
        vocab.setdefault(new, len(vocab))
        changed = collections.Counter()
        for wi in list(where.pop(pair, ())):
            syms = words[wi]
            cnt = counts[wi]
            i = 0
            out = []
            hit = False
            while i < len(syms):
                if i + 1 < len(syms) and syms[i] == a and syms[i + 1] == b:
                    out.append(new)
                    i += 2
                    hit = True
                else:
                    out.append(syms[i])
                    i += 1
            if not hit:
                continue
            for p in zip(syms, syms[1:]):
                changed[p] -= cnt
            for p in zip(out, out[1:]):
                changed[p] += cnt
                where[p].add(wi)
            words[wi] = out
        pair_counts.pop(pair, None)
        for p, d in changed.items():
            if p == pair or d == 0:
                continue
            v = pair_counts.get(p, 0) + d
            if v <= 0:
                pair_counts.pop(p, None)
            else:
                pair_counts[p] = v
                if d > 0:
                    heapq.heappush(heap, (-v, p))
    return vocab
