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
