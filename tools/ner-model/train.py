"""Builds the model directory ner7l_fp32: vocabulary, training, evaluation, ONNX export, manifest.

Run from the repository root, after fetch_sources.sh:
    nice -n 15 /usr/bin/python3 tools/ner-model/train.py
Everything is seeded; the result depends only on the pinned sources and the options.
"""

from __future__ import annotations

import argparse
import collections
import datetime
import hashlib
import json
import math
import os
import random
import sys
import time

# OpenBLAS's own thread pool and spinning OpenMP workers stall badly on a machine shared with
# compilers (an optimiser step went from milliseconds to seconds): one BLAS thread, passive waits.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

import numpy as np  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import corpus  # noqa: E402
import wordpiece  # noqa: E402
from model import Encoder  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
LABELS = corpus.LABELS
LABEL_ID = {l: i for i, l in enumerate(LABELS)}
IGNORE = -100
MAX_POS = 512


def log(*a):
    print(time.strftime("%H:%M:%S"), *a, flush=True)


# ---- labelling --------------------------------------------------------------


def encode_example(tok, text, spans):
    """Token ids (no special tokens) and BIO label ids; pieces after a word's first carry I-."""
    enc = tok.encode(text, add_special_tokens=False)
    c2b = wordpiece.byte_index(text)
    bspans = sorted((c2b[a], c2b[b], t) for a, b, t in spans)
    labels = []
    j = 0
    open_span = None
    for s, e in enc.offsets:
        while j < len(bspans) and bspans[j][1] <= s:
            j += 1
        lab = "O"
        if j < len(bspans) and bspans[j][0] <= s < bspans[j][1]:
            t = bspans[j][2]
            lab = ("I-" if open_span == j else "B-") + t
            open_span = j
        else:
            open_span = None
        labels.append(LABEL_ID[lab])
    return enc.ids, labels


# ---- batches ------------------------------------------------------------------


class Sampler:
    """Packs examples drawn from weighted sources into [CLS] ... [SEP] sequences."""

    def __init__(self, sources, weights, tok, seed):
        self.sources = sources
        self.weights = weights
        self.tok = tok
        self.rng = random.Random(seed)

    def sequence(self, n):
        ids = [self.tok.cls_id]
        labels = [IGNORE]
        room = n - 2
        while room > 0:
            src = self.rng.choices(self.sources, self.weights)[0]
            ex_ids, ex_labels = src[self.rng.randrange(len(src))]
            if not ex_ids:
                continue
            if len(ex_ids) > room:
                if len(ids) > 1 and self.rng.random() < 0.5:
                    break
                start = 0
                if len(ex_ids) > room:
                    start = self.rng.randrange(len(ex_ids) - room + 1)
                    # Never start on a continuation piece of an entity.
                    while start > 0 and LABELS[ex_labels[start]].startswith("I-"):
                        start -= 1
                ex_ids = ex_ids[start:start + room]
                ex_labels = ex_labels[start:start + room]
            ids += ex_ids
            labels += ex_labels
            room -= len(ex_ids)
        ids.append(self.tok.sep_id)
        labels.append(IGNORE)
        return ids, labels

    def batch(self, batch_tokens):
        r = self.rng.random()
        n = 128 if r < 0.75 else 256 if r < 0.93 else MAX_POS
        count = max(1, batch_tokens // n)
        seqs = [self.sequence(n) for _ in range(count)]
        width = max(len(s[0]) for s in seqs)
        ids = torch.full((count, width), self.tok.pad_id, dtype=torch.long)
        labels = torch.full((count, width), IGNORE, dtype=torch.long)
        mask = torch.zeros((count, width), dtype=torch.long)
        for i, (a, b) in enumerate(seqs):
            ids[i, : len(a)] = torch.tensor(a)
            labels[i, : len(b)] = torch.tensor(b)
            mask[i, : len(a)] = 1
        # Short sequences are placed at a random offset so that every position
        # embedding up to MAX_POS is trained, not only the first 128.
        offset = self.rng.randrange(MAX_POS - width + 1)
        return ids, mask, labels, offset


# ---- evaluation -----------------------------------------------------------------


def predict_groups(model, tok, text):
    """Entity groups (type, byte start, byte end) the way the engine forms them."""
    enc = tok.encode(text, add_special_tokens=False)
    groups = []
    limit = MAX_POS - 2
    for a in range(0, max(1, len(enc.ids)), limit):
        ids = [tok.cls_id] + enc.ids[a:a + limit] + [tok.sep_id]
        offs = [(0, 0)] + enc.offsets[a:a + limit] + [(0, 0)]
        special = [1] + [0] * (len(ids) - 2) + [1]
        with torch.no_grad():
            x = torch.tensor([ids])
            logits = model(x, torch.ones_like(x))[0]
        best = logits.argmax(-1).tolist()
        run = None
        for t, c in enumerate(best):
            if special[t]:
                continue
            lab = LABELS[c]
            typ = lab[2:] if lab[:2] in ("B-", "I-") else lab
            if run is not None and not lab.startswith("B-") and typ == run[3]:
                run[2] = offs[t][1]
                continue
            if run is not None:
                groups.append(run)
            run = [lab.split("-", 1)[-1], offs[t][0], offs[t][1], typ]
        if run is not None:
            groups.append(run)
    return [(g[0], g[1], g[2]) for g in groups if g[0] != "O"]


def widen(text_bytes, s, e):
    """Trims white space and widens to whole alphanumeric words, like the engine's span collection."""
    text = text_bytes.decode("utf-8")
    b2c = {}
    pos = 0
    for i, ch in enumerate(text):
        b2c[pos] = i
        pos += len(ch.encode("utf-8"))
    b2c[pos] = len(text)
    cs, ce = b2c[s], b2c[e]
    while cs < ce and wordpiece.is_whitespace(text[cs]):
        cs += 1
    while ce > cs and wordpiece.is_whitespace(text[ce - 1]):
        ce -= 1
    if cs == ce:
        return None
    if text[cs].isalnum():
        while cs > 0 and text[cs - 1].isalnum():
            cs -= 1
    if text[ce - 1].isalnum():
        while ce < len(text) and text[ce].isalnum():
            ce += 1
    return cs, ce


def evaluate(model, tok, examples):
    model.eval()
    tp = collections.Counter()
    fp = collections.Counter()
    fn = collections.Counter()
    for text, spans in examples:
        gold = set()
        for a, b, t in spans:
            while a < b and wordpiece.is_whitespace(text[a]):
                a += 1
            while b > a and wordpiece.is_whitespace(text[b - 1]):
                b -= 1
            gold.add((a, b, t))
        raw = text.encode("utf-8")
        pred = set()
        for t, s, e in predict_groups(model, tok, text):
            if t not in corpus.TYPES:
                continue
            w = widen(raw, s, e)
            if w:
                pred.add((w[0], w[1], t))
        for x in pred & gold:
            tp[x[2]] += 1
        for x in pred - gold:
            fp[x[2]] += 1
        for x in gold - pred:
            fn[x[2]] += 1
    model.train()
    res = {}
    for t in corpus.TYPES + ("micro",):
        if t == "micro":
            a, b, c = sum(tp.values()), sum(fp.values()), sum(fn.values())
        else:
            a, b, c = tp[t], fp[t], fn[t]
        p = a / (a + b) if a + b else 0.0
        r = a / (a + c) if a + c else 0.0
        f = 2 * p * r / (p + r) if p + r else 0.0
        res[t] = {"precision": round(p, 4), "recall": round(r, 4), "f1": round(f, 4), "gold": a + c}
    return res


# ---- export -----------------------------------------------------------------------


class Exported(torch.nn.Module):
    def __init__(self, model):
        super().__init__()
        self.model = model

    def forward(self, input_ids, attention_mask):
        return self.model(input_ids, attention_mask)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def export(model, tok, out_dir, work, metrics, args):
    model.eval()
    onnx_path = os.path.join(out_dir, "model.onnx")
    x = torch.tensor([tok.encode("Jean Dupont habite à Lyon.").ids])
    # The export restores the wrapper's training flag afterwards, so the wrapper must be in
    # evaluation mode too, or the reference logits below would be computed with dropout.
    torch.onnx.export(
        Exported(model).eval(), (x, torch.ones_like(x)), onnx_path,
        input_names=["input_ids", "attention_mask"], output_names=["logits"],
        dynamic_axes={"input_ids": {0: "batch", 1: "sequence"}, "attention_mask": {0: "batch", 1: "sequence"},
                      "logits": {0: "batch", 1: "sequence"}},
        opset_version=17, do_constant_folding=True,
    )
    import onnx

    onnx.checker.check_model(onnx.load(onnx_path))
    model.eval()
    cfg = model.config
    config = {
        "model_type": "bert",
        "architectures": ["BertForTokenClassification"],
        "vocab_size": cfg["vocab_size"],
        "hidden_size": cfg["hidden_size"],
        "num_hidden_layers": cfg["num_hidden_layers"],
        "num_attention_heads": cfg["num_attention_heads"],
        "intermediate_size": cfg["intermediate_size"],
        "hidden_act": "gelu",
        "max_position_embeddings": cfg["max_position_embeddings"],
        "pre_layer_norm": True,
        "conv_kernel_size": cfg["conv_kernel_size"],
        "torch_dtype": "float32",
        "id2label": {str(i): l for i, l in enumerate(LABELS)},
        "label2id": {l: i for i, l in enumerate(LABELS)},
    }
    with open(os.path.join(out_dir, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=2)
        f.write("\n")
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    when = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch else datetime.datetime.now(datetime.timezone.utc)
    manifest = {
        "nom": "ner7l_fp32",
        "cree_le": when.strftime("%Y-%m-%d"),
        "description": "Reconnaissance d'entités nommées en français (personnes, organisations, lieux), entraînée sur des décisions de justice annotées, des fiches de service public et des documents du secteur social générés.",
        "architecture": {
            "type": "encodeur transformeur (pré-normalisation, convolution locale dans chaque couche)",
            "num_hidden_layers": cfg["num_hidden_layers"],
            "hidden_size": cfg["hidden_size"],
            "num_attention_heads": cfg["num_attention_heads"],
            "intermediate_size": cfg["intermediate_size"],
            "conv_kernel_size": cfg["conv_kernel_size"],
            "max_position_embeddings": cfg["max_position_embeddings"],
            "vocab_size": cfg["vocab_size"],
            "labels": LABELS,
            "dtype": "float32",
        },
        "entrainement": {"seed": args.seed, "steps": args.steps, "batch_tokens": args.batch_tokens, "evaluation": metrics},
        "fichiers": {name: sha256_file(os.path.join(out_dir, name)) for name in ("model.onnx", "tokenizer.json", "config.json")},
    }
    with open(os.path.join(out_dir, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=2)
        f.write("\n")

    # Reference logits for the check with the real inference library (ort_logits).
    cases = []
    for text in [
        "Jean Dupont habite à Lyon.",
        "Mme Nadia BEN SALAH a été reçue au CCAS de Villeurbanne le 3 mars.",
        "L'EHPAD Les Tilleuls à Saint-Étienne accueille M. Jean-Pierre de La Fontaine.",
        "",
    ] + [" ".join(["Le Conseil départemental du Nord a confié l'enfant à l'association Olga Spitzer."] * 24)]:
        ids = tok.encode(text).ids[:MAX_POS]
        with torch.no_grad():
            t = torch.tensor([ids])
            logits = model(t, torch.ones_like(t))[0]
        cases.append({"text": text, "input_ids": ids, "logits": [round(float(v), 6) for v in logits.reshape(-1)]})
    with open(os.path.join(work, "torch-logits.json"), "w", encoding="utf-8") as f:
        json.dump({"labels": len(LABELS), "cases": cases}, f, ensure_ascii=False)


# ---- main -------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "resources", "artefacts", "ner7l_fp32"))
    ap.add_argument("--work", default=os.path.join(HERE, "build"))
    ap.add_argument("--seed", type=int, default=20261215)
    ap.add_argument("--steps", type=int, default=700)
    ap.add_argument("--batch-tokens", type=int, default=4096)
    ap.add_argument("--lr", type=float, default=8e-4)
    ap.add_argument("--vocab-size", type=int, default=12000)
    ap.add_argument("--generated", type=int, default=30000)
    ap.add_argument("--fiches", type=int, default=500)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--eval-every", type=int, default=150)
    ap.add_argument("--max-minutes", type=float, default=0, help="stop training early after this time (0: never)")
    ap.add_argument("--export-only", action="store_true", help="export again from the work folder's model.pt")
    ap.add_argument("--finetune", help="second stage: continue from this model.pt, with the tokenizer already in --out, "
                    "short stand-alone sentences among the generated documents, and the checkpoint chosen on both dev sets")
    args = ap.parse_args()

    if args.export_only:
        saved = torch.load(os.path.join(args.work, "model.pt"))
        model = Encoder(**{k: saved["config"][k] for k in ("vocab_size", "num_labels")},
                        d=saved["config"]["hidden_size"], layers=saved["config"]["num_hidden_layers"],
                        heads=saved["config"]["num_attention_heads"], ff=saved["config"]["intermediate_size"],
                        max_positions=saved["config"]["max_position_embeddings"],
                        kernel=saved["config"]["conv_kernel_size"])
        model.load_state_dict(saved["state"])
        tok = wordpiece.WordPieceTokenizer.from_file(os.path.join(args.out, "tokenizer.json"))
        with open(os.path.join(args.work, "metrics.json"), encoding="utf-8") as f:
            metrics = json.load(f)
        export(model, tok, args.out, args.work, metrics, args)
        log("exporté")
        return

    torch.set_num_threads(args.threads)
    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)

    log("données")
    echr_train = corpus.load_echr("FR-train.tsv")
    echr_dev = corpus.load_echr("FR-dev.tsv")
    lists, place_words = corpus.load_lists()
    short = 0.3 if args.finetune else 0.0
    seed = args.seed + (100 if args.finetune else 0)
    fill_train = corpus.Filler(random.Random(seed + 1), lists["train"])
    gen_train = [fill_train.document(short) for _ in range(args.generated)]
    fill_dev = corpus.Filler(random.Random(seed + 5), lists["train"])
    gen_dev = [fill_dev.document(short) for _ in range(200)]
    fill_test = corpus.Filler(random.Random(args.seed + 2), lists["heldout"])
    gen_test = [fill_test.document(short) for _ in range(600)]
    fiches = corpus.load_fiches(args.fiches, random.Random(args.seed + 3), place_words)
    log(f"ECHR {len(echr_train)}/{len(echr_dev)}, générés {len(gen_train)}/{len(gen_test)}, fiches {len(fiches)}")

    if not args.finetune:
        log("vocabulaire")
        counts = collections.Counter()
        for text, _ in echr_train + fiches + gen_train:
            counts.update(wordpiece.words_of_text(text))
        vocab = wordpiece.train_vocab(counts, args.vocab_size)
        wordpiece.WordPieceTokenizer(vocab).save(os.path.join(args.out, "tokenizer.json"))
    tok = wordpiece.WordPieceTokenizer.from_file(os.path.join(args.out, "tokenizer.json"))
    vocab = tok.vocab
    log(f"{len(vocab)} pièces")

    log("encodage")
    enc_echr = [encode_example(tok, t, s) for t, s in echr_train]
    enc_gen = [encode_example(tok, t, s) for t, s in gen_train]
    enc_fiches = [encode_example(tok, t, s) for t, s in fiches]
    unk = sum(i == tok.unk_id for ids, _ in enc_echr + enc_gen + enc_fiches for i in ids)
    total = sum(len(ids) for ids, _ in enc_echr + enc_gen + enc_fiches)
    log(f"{total} tokens, dont {unk} [UNK]")

    weights = [0.40, 0.45, 0.15] if args.finetune else [0.55, 0.30, 0.15]
    sampler = Sampler([enc_echr, enc_gen, enc_fiches], weights, tok, seed + 4)
    model = Encoder(len(vocab), len(LABELS))
    if args.finetune:
        model.load_state_dict(torch.load(args.finetune)["state"])
    decay = [p for n, p in model.named_parameters() if p.dim() > 1]
    no_decay = [p for n, p in model.named_parameters() if p.dim() <= 1]
    opt = torch.optim.AdamW([{"params": decay, "weight_decay": 0.01}, {"params": no_decay, "weight_decay": 0.0}], lr=args.lr)
    warm = max(1, args.steps // 20)
    if args.finetune:
        log(f"second étage depuis {args.finetune}")
    sched = torch.optim.lr_scheduler.LambdaLR(opt, lambda s: min((s + 1) / warm, max(0.0, (args.steps - s) / (args.steps - warm))))

    best = None
    history = []
    t0 = time.time()
    model.train()
    running = 0.0
    for step in range(1, args.steps + 1):
        ids, mask, labels, offset = sampler.batch(args.batch_tokens)
        model.position_offset = offset
        logits = model(ids, mask)
        loss = torch.nn.functional.cross_entropy(logits.reshape(-1, len(LABELS)), labels.reshape(-1), ignore_index=IGNORE)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        sched.step()
        running = 0.98 * running + 0.02 * loss.item() if step > 1 else loss.item()
        if step % 25 == 0:
            log(f"pas {step}/{args.steps} perte {running:.4f} ({(time.time() - t0) / step:.2f} s/pas)")
        late = args.max_minutes and time.time() - t0 > args.max_minutes * 60
        if step % args.eval_every == 0 or step == args.steps or late:
            model.position_offset = 0
            dev = evaluate(model, tok, echr_dev)
            point = {"step": step, "echr_dev": dev["micro"]["f1"]}
            score = dev["micro"]["f1"]
            if args.finetune:
                point["generes_dev"] = evaluate(model, tok, gen_dev)["micro"]["f1"]
                score = (score + point["generes_dev"]) / 2
            history.append(point)
            log(f"pas {step} : F1 ECHR dev {json.dumps(dev)} {json.dumps(point)}")
            if best is None or score >= best[0]:
                best = (score, step, {k: v.clone() for k, v in model.state_dict().items()})
            model.train()
            if late:
                log(f"arrêt anticipé au pas {step} (limite de {args.max_minutes} min)")
                break
    model.position_offset = 0
    model.load_state_dict(best[2])
    log(f"meilleur point : pas {best[1]}")
    metrics = {
        "echr_dev": evaluate(model, tok, echr_dev),
        "generes_noms_retenus": evaluate(model, tok, gen_test),
        "pas_retenu": best[1],
        "pas_effectues": step,
        "historique": history,
        "duree_s": round(time.time() - t0),
    }
    log(json.dumps(metrics, ensure_ascii=False))
    torch.save({"state": model.state_dict(), "config": model.config}, os.path.join(args.work, "model.pt"))
    with open(os.path.join(args.work, "metrics.json"), "w", encoding="utf-8") as f:
        json.dump(metrics, f, ensure_ascii=False, indent=2)
    export(model, tok, args.out, args.work, metrics, args)
    log("terminé")


if __name__ == "__main__":
    main()
