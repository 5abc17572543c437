"""Token-classification encoder: learnt positions, pre-norm transformer layers (each with a local
depthwise convolution before its attention), a linear head.

Inputs input_ids and attention_mask are int64 [batch, n]; the output is float32
logits [batch, n, labels]. Only plain operators are used so that the exported
graph runs on ONNX Runtime's CPU provider without graph optimisation.
"""

from __future__ import annotations

import math

import torch
from torch import nn


class Layer(nn.Module):
    def __init__(self, d, heads, ff, dropout, kernel):
        super().__init__()
        self.heads = heads
        # Depthwise convolution over neighbouring tokens: the local cues of a name (its pieces,
        # the civility before it) are learnt far sooner than through attention alone.
        self.ln0 = nn.LayerNorm(d)
        self.conv = nn.Conv1d(d, d, kernel_size=kernel, padding=kernel // 2, groups=d)
        self.mix = nn.Linear(d, d)
        self.ln1 = nn.LayerNorm(d)
        self.qkv = nn.Linear(d, 3 * d)
        self.out = nn.Linear(d, d)
        self.ln2 = nn.LayerNorm(d)
        self.ff1 = nn.Linear(d, ff)
        self.ff2 = nn.Linear(ff, d)
        self.drop = nn.Dropout(dropout)

    def forward(self, x, bias, keep):
        b, n, d = x.size(0), x.size(1), x.size(2)
        h = self.heads
        local = self.conv((self.ln0(x) * keep).transpose(1, 2)).transpose(1, 2)
        x = x + self.drop(self.mix(nn.functional.gelu(local)))
        q, k, v = self.qkv(self.ln1(x)).chunk(3, dim=-1)
        q = q.reshape(b, n, h, d // h).transpose(1, 2)
        k = k.reshape(b, n, h, d // h).transpose(1, 2)
        v = v.reshape(b, n, h, d // h).transpose(1, 2)
        scores = torch.matmul(q, k.transpose(-1, -2)) * (1.0 / math.sqrt(d // h)) + bias
        att = self.drop(torch.softmax(scores, dim=-1))
        ctx = torch.matmul(att, v).transpose(1, 2).reshape(b, n, d)
        x = x + self.drop(self.out(ctx))
        y = self.ff2(self.drop(nn.functional.gelu(self.ff1(self.ln2(x)))))
        return x + self.drop(y)


class Encoder(nn.Module):
    def __init__(self, vocab_size, num_labels, d=256, layers=4, heads=4, ff=1024, max_positions=512, dropout=0.1,
                 kernel=5):
        super().__init__()
        self.config = dict(
            vocab_size=vocab_size, num_labels=num_labels, hidden_size=d, num_hidden_layers=layers,
            num_attention_heads=heads, intermediate_size=ff, max_position_embeddings=max_positions,
            hidden_dropout_prob=dropout, conv_kernel_size=kernel,
        )
        self.tok = nn.Embedding(vocab_size, d)
        self.pos = nn.Embedding(max_positions, d)
        self.ln_e = nn.LayerNorm(d)
        self.drop = nn.Dropout(dropout)
        self.layers = nn.ModuleList(Layer(d, heads, ff, dropout, kernel) for _ in range(layers))
        self.ln_f = nn.LayerNorm(d)
        self.head = nn.Linear(d, num_labels)
        # Training places short sequences at a random offset (see train.py); 0 at inference.
        self.position_offset = 0
        self.apply(self._init)

    @staticmethod
    def _init(m):
        if isinstance(m, (nn.Linear, nn.Embedding)):
            nn.init.normal_(m.weight, std=0.02)
        if isinstance(m, nn.Linear) and m.bias is not None:
            nn.init.zeros_(m.bias)

    def hidden(self, input_ids, attention_mask):
        """The last layer's normalised states [batch, n, hidden]."""
        n = input_ids.size(1)
        positions = torch.arange(n, device=input_ids.device).unsqueeze(0)
        if self.position_offset:
            positions = positions + self.position_offset
        x = self.drop(self.ln_e(self.tok(input_ids) + self.pos(positions)))
        keep = attention_mask[:, :, None].to(x.dtype)
        bias = (1.0 - attention_mask[:, None, None, :].to(x.dtype)) * -10000.0
        for layer in self.layers:
            x = layer(x, bias, keep)
        return self.ln_f(x)

    def forward(self, input_ids, attention_mask):
        return self.head(self.hidden(input_ids, attention_mask))


# ---- decoding ---------------------------------------------------------------------

# A score low enough that no allowed path ever takes a forbidden step, yet far from float32's limits once
# summed over 512 positions.
FORBIDDEN = -1.0e4
# Kinds of position for the decoding: a word's first piece, a continuation piece ("##…"), a special or
# padding token, and a one-piece word that never ends an entity (a preposition, an article, an apostrophe or a
# hyphen: « tribunal de », « d'Izmir d' », « Savigny- »), otherwise a first piece.
FIRST, CONTINUATION, SPECIAL, LINK = 0, 1, 2, 3
LINK_WORDS = ("de", "d", "du", "des", "la", "le", "l", "les", "et", "à", "au", "aux", "en", "of", "the",
              "'", "’", "-")


def _max_plus(a, b):
    """Max-plus products of matrices laid out [S, S, …]: the two matrix axes first, so that every broadcast
    below runs over whole rows of positions (ONNX Runtime's fast path)."""
    return (a.unsqueeze(2) + b.unsqueeze(0)).amax(dim=1)


def _prefix_products(m, rounds):
    """m_0 ⊗ … ⊗ m_t at each position t of a sequence of max-plus matrices [S, S, batch, n], in `rounds`
    doublings (2**rounds positions at most) rather than a loop over n."""
    n = m.size(-1)
    s = m.size(0)
    eye = torch.full((s, s), FORBIDDEN, dtype=m.dtype, device=m.device)
    eye = (eye + torch.eye(s, dtype=m.dtype, device=m.device) * (-FORBIDDEN))[:, :, None, None]
    p = m
    for r in range(rounds):
        # Each position's product so far, 2**r positions earlier (the identity before the start): the
        # identity is put in front and the first n positions kept, which holds for any n.
        step = 1 << r
        front = eye.expand(s, s, m.size(2), step)
        shifted = torch.cat([front, p], dim=-1)[..., :n]
        p = _max_plus(shifted, p)
    return p


class BioDecoding(nn.Module):
    """Turns per-token logits into logits whose best class at each token is that token's label on the best
    BIO label path: no I- after another type, every piece of a word on its first piece's decision (I- of its
    type, or O), specials outside any entity, no entity ending on a link word (LINK: it goes on past it or
    stops before it), and B- right after the same type (two entities of one type touching) costing
    `same_type_penalty`. An entity opening (B-) on a word whose first piece starts with a capital letter costs
    `capital_opening_cost`, and `sentence_start_cost` more at the start of a sentence (after a special token or a
    piece that ends a sentence, `sentence_end_of_id`), where a capital says nothing of the word: a word in lower
    case pays nothing. A path's score is the sum of its first pieces' log-probabilities and of the penalties.

    B-X and I-X allow the same next labels, so the path is searched over the type of each position (O or an
    entity type), B- or I- being settled at each position by the type before it; each position's type is read
    from its max-marginals, the forward and backward max-plus products of the steps. The chosen class is then
    raised just above the token's own best logit, so that the probability reported for a token stays the
    model's own."""

    def __init__(self, labels, kind_of_id, same_type_penalty=2.0, rounds=9, capital_of_id=None,
                 capital_opening_cost=0.0, sentence_end_of_id=None, sentence_start_cost=0.0):
        super().__init__()
        types = [l[2:] for l in labels if l.startswith("B-")]
        self.outside = labels.index("O")
        self.register_buffer("b_of", torch.tensor([labels.index("B-" + t) for t in types]))
        self.register_buffer("i_of", torch.tensor([labels.index("I-" + t) for t in types]))
        # Label of each position's type (0 = O), as B- and as I-.
        self.register_buffer("b_label", torch.tensor([self.outside] + [labels.index("B-" + t) for t in types]))
        self.register_buffer("i_label", torch.tensor([self.outside] + [labels.index("I-" + t) for t in types]))
        s = len(types) + 1
        stay = torch.eye(s, dtype=torch.bool)
        self.register_buffer("stay", stay & (torch.arange(s) > 0)[None, :])
        self.register_buffer("keep_type", torch.where(stay, 0.0, FORBIDDEN))
        to_outside = torch.full((s, s), FORBIDDEN)
        to_outside[:, 0] = 0.0
        self.register_buffer("to_outside", to_outside)
        # After a link word: an entity may only go on as I- of its type; from outside, anything.
        self.register_buffer("from_outside", torch.arange(s)[:, None] == 0)
        outside_only = self.from_outside & (torch.arange(s) == 0)[None, :]
        self.register_buffer("outside_only", torch.where(outside_only, 0.0, FORBIDDEN))
        self.register_buffer("kind_of_id", torch.as_tensor(kind_of_id, dtype=torch.long))
        self.penalty = float(same_type_penalty)
        if capital_of_id is None:
            capital_of_id = [False] * len(kind_of_id)
        if sentence_end_of_id is None:
            sentence_end_of_id = [False] * len(kind_of_id)
        capital = torch.as_tensor(capital_of_id, dtype=torch.float32)
        self.register_buffer("opening_cost_of_id", capital * float(capital_opening_cost))
        self.register_buffer("start_cost_of_id", capital * float(sentence_start_cost))
        self.register_buffer("ends_sentence", torch.as_tensor(sentence_end_of_id, dtype=torch.bool))
        self.rounds = rounds

    def forward(self, input_ids, attention_mask, logits):
        kind = self.kind_of_id[input_ids]
        kind = torch.where(attention_mask > 0, kind, torch.full_like(kind, SPECIAL))
        after_link = torch.cat([torch.zeros_like(kind[:, :1]), kind[:, :-1]], dim=1) == LINK
        # A sentence starts at the window's first position, after a special token or a sentence's end.
        prev_ends = (kind == SPECIAL) | self.ends_sentence[input_ids]
        at_start = torch.cat([torch.ones_like(prev_ends[:, :1]), prev_ends[:, :-1]], dim=1)
        cost = self.opening_cost_of_id[input_ids] + self.start_cost_of_id[input_ids] * at_start
        kind = torch.where(kind == LINK, torch.full_like(kind, FIRST), kind)
        lp = torch.log_softmax(logits, dim=-1)
        e_out = lp[..., self.outside:self.outside + 1]
        e_b = lp.index_select(-1, self.b_of) - cost[..., None]
        e_i = lp.index_select(-1, self.i_of)
        e_same = torch.maximum(e_i, e_b - self.penalty)
        enter = torch.cat([e_out, e_b], dim=-1)                  # [batch, n, S]: into type b from another
        same = torch.cat([e_out, e_same], dim=-1)                # from the same type
        # Steps as matrices [from type, to type, batch, n].
        enter = enter.permute(2, 0, 1).unsqueeze(0)
        same = same.permute(2, 0, 1).unsqueeze(0)
        go_on = torch.cat([e_out, e_i], dim=-1).permute(2, 0, 1).unsqueeze(0)
        first = torch.where(self.stay[:, :, None, None], same, enter)
        go_on_only = torch.where(self.stay[:, :, None, None], go_on, torch.full_like(enter, FORBIDDEN))
        first_after_link = torch.where(self.from_outside[:, :, None, None], enter, go_on_only)
        special = torch.where(after_link, self.outside_only[:, :, None, None], self.to_outside[:, :, None, None])
        m = torch.where(kind == FIRST, torch.where(after_link, first_after_link, first),
                        torch.where(kind == CONTINUATION, self.keep_type[:, :, None, None], special))
        # Backward products are the forward products of the reversed sequence of transposed steps.
        batch = m.size(2)
        both = _prefix_products(torch.cat([m, m.flip(-1).transpose(0, 1)], dim=2), self.rounds)
        ahead = both[:, :, :batch]
        behind = both[:, :, batch:].flip(-1)
        alpha = ahead[0]                                         # [type, batch, n]: paths start outside
        rest = behind.amax(dim=0)                                # best completion from each type at t
        beta = torch.cat([rest[:, :, 1:], torch.zeros_like(rest[:, :, :1])], dim=-1)
        best = (alpha + beta).argmax(dim=0)                      # [batch, n]: type of each position
        before = torch.cat([torch.zeros_like(best[:, :1]), best[:, :-1]], dim=1)
        typed = (best - 1).clamp(min=0)[..., None]
        i_rather_than_b = e_i.gather(-1, typed)[..., 0] >= e_b.gather(-1, typed)[..., 0] - self.penalty
        as_i = (before == best) & ((kind == CONTINUATION) | after_link | i_rather_than_b)
        label = torch.where(as_i, self.i_label[best], self.b_label[best])
        top = logits.amax(dim=-1, keepdim=True)
        chosen = torch.zeros_like(logits).scatter(-1, label[..., None], 1.0) > 0
        return torch.where(chosen, top + 1.0e-3, logits)


def kinds_of_vocab(vocab, special_tokens):
    """The decoding's kind of each token id: SPECIAL for the special tokens but [UNK] (a whole word),
    CONTINUATION for "##" pieces, LINK for the link words, FIRST otherwise."""
    kinds = [FIRST] * len(vocab)
    for piece, i in vocab.items():
        if piece in special_tokens and piece != "[UNK]":
            kinds[i] = SPECIAL
        elif piece.startswith("##"):
            kinds[i] = CONTINUATION
        elif piece in LINK_WORDS:
            kinds[i] = LINK
    return kinds


# Two entities of one type touching without a word between them are rare in French prose; a first name
# and a surname each opening an entity are the model's usual slip.
SAME_TYPE_PENALTY = 2.0
# This small encoder over-reads a capital letter: capitalised common words, rare dictionary words and drug names
# open entities on thin margins, where a name in lower case (a quick note's « patrick moulin ») seldom does.
# Chosen on FR-train's first 1,500 sentences and hard negatives made from the training word lists: the largest
# cost of 0.25, 0.5, 0.75 and 1.0 that lowers F1 there by less than a quarter of a point.
CAPITAL_OPENING_COST = 0.5
# At a sentence's start every word has its capital, so there it is no sign of a name at all: sentence-initial
# adverbs and common words (« Heureusement », « Boutade ») were most of the non-entities left. Chosen the same way,
# among 1.0, 2.0 and 3.0 on top of the cost above.
SENTENCE_START_COST = 2.0
SENTENCE_ENDS = (".", "!", "?", "…", ":", "•")


def sentence_ends_of_vocab(vocab):
    """Whether each token id is a piece after which a sentence (or a list item) starts."""
    ends = [False] * len(vocab)
    for piece, i in vocab.items():
        ends[i] = piece in SENTENCE_ENDS
    return ends


def capitals_of_vocab(vocab):
    """Whether each token id is a piece that starts with a capital letter (never a "##" piece)."""
    capitals = [False] * len(vocab)
    for piece, i in vocab.items():
        capitals[i] = piece[:1].isupper()
    return capitals


def decoding_for(vocab):
    """The decoding of the shipped models, for a tokenizer's vocabulary."""
    from corpus import LABELS
    from wordpiece import SPECIAL_TOKENS

    return BioDecoding(LABELS, kinds_of_vocab(vocab, SPECIAL_TOKENS), SAME_TYPE_PENALTY,
                       capital_of_id=capitals_of_vocab(vocab), capital_opening_cost=CAPITAL_OPENING_COST,
                       sentence_end_of_id=sentence_ends_of_vocab(vocab), sentence_start_cost=SENTENCE_START_COST)


class Tagger(nn.Module):
    """The encoder followed by its decoding: what model.onnx computes."""

    def __init__(self, encoder, decoding):
        super().__init__()
        self.encoder = encoder
        self.decoding = decoding

    def forward(self, input_ids, attention_mask):
        return self.decoding(input_ids, attention_mask, self.encoder(input_ids, attention_mask))
