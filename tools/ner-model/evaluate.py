"""Evaluation of the entity model: per label, F1 on FR-dev and on generated documents with held-out names, and
the share of the fixed capitalised non-entities (non_entites.jsonl) that the model tags.

    /usr/bin/python3 tools/ner-model/evaluate.py                       # the committed checkpoint
    /usr/bin/python3 tools/ner-model/evaluate.py --onnx resources/artefacts/ner7l_fp32
The second form runs a model directory with the project's ONNX Runtime (build/ort_logits, built by
check_onnx.sh --build), so that any shipped model, the current one or an older one, is measured the same way.
"""

from __future__ import annotations

import argparse
import collections
import json
import os
import random
import subprocess
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_WAIT_POLICY", "PASSIVE")

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
ROOT = os.path.dirname(os.path.dirname(HERE))

import corpus  # noqa: E402
import negatives  # noqa: E402
import wordpiece  # noqa: E402

LABELS = corpus.LABELS
MAX_POS = 512
SEED = 20261215
CHECKPOINT = os.path.join(HERE, "finetuned", "model.pt")


class TorchLabels:
    """Best label of every token, by the PyTorch model followed by the decoding that model.onnx holds."""

    def __init__(self, model, tok):
        from model import Tagger, decoding_for

        self.model = Tagger(model, decoding_for(tok.vocab))

    def __call__(self, ids):
        import torch

        with torch.no_grad():
            x = torch.tensor([ids])
            return self.model(x, torch.ones_like(x))[0].argmax(-1).tolist()


class OnnxLabels:
    """Best label of every token, by model.onnx through ONNX Runtime (one long-lived ort_logits process)."""

    def __init__(self, model_dir):
        tool = os.path.join(HERE, "build", "ort_logits")
        if not os.path.exists(tool):
            subprocess.run(["sh", os.path.join(HERE, "check_onnx.sh"), "--build"], check=True)
        self.proc = subprocess.Popen([tool, "--labels", os.path.join(model_dir, "model.onnx")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def __call__(self, ids):
        self.proc.stdin.write(json.dumps(ids) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("ort_logits s'est arrêté")
        return json.loads(line)


def predict_groups(labels_of, tok, text):
    """Entity groups (type, byte start, byte end) the way the engine forms them."""
    enc = tok.encode(text, add_special_tokens=False)
    groups = []
    limit = MAX_POS - 2
    for a in range(0, max(1, len(enc.ids)), limit):
        ids = [tok.cls_id] + enc.ids[a:a + limit] + [tok.sep_id]
        offs = [(0, 0)] + enc.offsets[a:a + limit] + [(0, 0)]
        special = [1] + [0] * (len(ids) - 2) + [1]
        best = labels_of(ids)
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


def predicted_spans(labels_of, tok, text):
    """Predicted entities as (char start, char end, type)."""
    raw = text.encode("utf-8")
    out = set()
    for t, s, e in predict_groups(labels_of, tok, text):
        if t not in corpus.TYPES:
            continue
        w = widen(raw, s, e)
        if w:
            out.add((w[0], w[1], t))
    return out


def scores(tp, fp, fn):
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


def evaluate(labels_of, tok, examples):
    """Exact-span precision, recall and F1 per type and micro-averaged."""
    tp, fp, fn = collections.Counter(), collections.Counter(), collections.Counter()
    for text, spans in examples:
        gold = set()
        for a, b, t in spans:
            while a < b and wordpiece.is_whitespace(text[a]):
                a += 1
            while b > a and wordpiece.is_whitespace(text[b - 1]):
                b -= 1
            gold.add((a, b, t))
        pred = predicted_spans(labels_of, tok, text)
        for x in pred & gold:
            tp[x[2]] += 1
        for x in pred - gold:
            fp[x[2]] += 1
        for x in gold - pred:
            fn[x[2]] += 1
    return scores(tp, fp, fn)


def false_positives(labels_of, tok, items):
    """Share of items whose capitalised word is covered, even in part, by a predicted entity; per kind too."""
    hit, total = collections.Counter(), collections.Counter()
    tagged = []
    for it in items:
        total[it["kind"]] += 1
        for s, e, t in predicted_spans(labels_of, tok, it["text"]):
            if s < it["end"] and it["start"] < e:
                hit[it["kind"]] += 1
                tagged.append((it["text"][it["start"]:it["end"]], t))
                break
    res = {k: round(hit[k] / total[k], 4) for k in sorted(total)}
    res["total"] = round(sum(hit.values()) / max(1, sum(total.values())), 4)
    res["items"] = sum(total.values())
    return res, tagged


def held_out_documents(lists, n=600):
    """The generated documents filled with held-out names only, with short stand-alone sentences among them."""
    fill = corpus.Filler(random.Random(SEED + 2), lists["heldout"])
    return [fill.document(0.3) for _ in range(n)]


def report(labels_of, tok):
    lists, _ = corpus.load_lists()
    fp, tagged = false_positives(labels_of, tok, negatives.read_eval_list())
    return {
        "echr_dev": evaluate(labels_of, tok, corpus.load_echr("FR-dev.tsv")),
        "generes_noms_retenus": evaluate(labels_of, tok, held_out_documents(lists)),
        "non_entites_taguees": fp,
    }, tagged


def load_checkpoint(path):
    import torch

    from model import Encoder

    saved = torch.load(path)
    c = saved["config"]
    model = Encoder(c["vocab_size"], c["num_labels"], d=c["hidden_size"], layers=c["num_hidden_layers"],
                    heads=c["num_attention_heads"], ff=c["intermediate_size"], max_positions=c["max_position_embeddings"],
                    kernel=c["conv_kernel_size"])
    model.load_state_dict({k: v.float() for k, v in saved["state"].items()})
    return model.eval()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--checkpoint", default=CHECKPOINT, help="a fine-tuned model.pt (weights stored in float16)")
    ap.add_argument("--onnx", help="a model directory (model.onnx, tokenizer.json) run with ONNX Runtime instead")
    ap.add_argument("--tokenizer", default=os.path.join(ROOT, "resources", "artefacts", "ner7l_fp32", "tokenizer.json"))
    ap.add_argument("--show", action="store_true", help="list the non-entities that were tagged")
    args = ap.parse_args()
    if args.onnx:
        labels_of = OnnxLabels(args.onnx)
        tok = wordpiece.WordPieceTokenizer.from_file(os.path.join(args.onnx, "tokenizer.json"))
    else:
        import torch

        torch.set_num_threads(2)
        tok = wordpiece.WordPieceTokenizer.from_file(args.tokenizer)
        labels_of = TorchLabels(load_checkpoint(args.checkpoint), tok)
    res, tagged = report(labels_of, tok)
    print(json.dumps(res, ensure_ascii=False, indent=2))
    if args.show:
        for word, t in tagged:
            print(f"{t}\t{word}")


if __name__ == "__main__":
    main()
