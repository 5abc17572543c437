"""Builds the model directory ner7l_fp32: vocabulary, training, evaluation, ONNX export, manifest.

Run from the repository root, after fetch_sources.sh:
    nice -n 15 /usr/bin/python3 tools/ner-model/train.py
Everything is seeded; the result depends only on the pinned sources and the options.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import shutil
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

import artefact  # noqa: E402
import corpus  # noqa: E402
import evaluate as evaluation  # noqa: E402
import negatives  # noqa: E402
import silver  # noqa: E402
import wordpiece  # noqa: E402
from model import (  # noqa: E402
    CAPITAL_OPENING_COST, LINK_WORDS, SAME_TYPE_PENALTY, SENTENCE_ENDS, SENTENCE_START_COST, Encoder, Tagger,
    decoding_for)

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


# ---- export -----------------------------------------------------------------------


def export(encoder, tok, out_dir, work, metrics, args):
    encoder.eval()
    # What model.onnx computes: the encoder's logits through the label decoding.
    model = Tagger(encoder, decoding_for(tok.vocab)).eval()
    onnx_path = os.path.join(out_dir, "model.onnx")
    x = torch.tensor([tok.encode("Jean Dupont habite à Lyon.").ids])
    # The export restores the wrapper's training flag afterwards, so the wrapper must be in
    # evaluation mode too, or the reference logits below would be computed with dropout.
    torch.onnx.export(
        model, (x, torch.ones_like(x)), onnx_path,
        input_names=["input_ids", "attention_mask"], output_names=["logits"],
        dynamic_axes={"input_ids": {0: "batch", 1: "sequence"}, "attention_mask": {0: "batch", 1: "sequence"},
                      "logits": {0: "batch", 1: "sequence"}},
        opset_version=17, do_constant_folding=True,
    )
    import onnx

    onnx.checker.check_model(onnx.load(onnx_path))
    model.eval()
    cfg = encoder.config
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
        # The logits come out of a BIO decoding (model.BioDecoding): each token's best class is its label on
        # the best label path.
        "bio_decoding": {"same_type_penalty": SAME_TYPE_PENALTY, "capital_opening_cost": CAPITAL_OPENING_COST,
                         "sentence_start_cost": SENTENCE_START_COST},
        "id2label": {str(i): l for i, l in enumerate(LABELS)},
        "label2id": {l: i for i, l in enumerate(LABELS)},
    }
    with open(os.path.join(out_dir, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=2)
        f.write("\n")
    manifest = {
        "nom": "ner7l_fp32",
        "cree_le": artefact.build_date(),
        "description": "Reconnaissance d'entités nommées en français (personnes, organisations, lieux) : encodeur préentraîné sur de la prose administrative et conventionnelle française (modèle de langue masqué), puis entraîné sur des décisions de justice annotées, des documents du secteur social générés, des phrases d'organismes et de lieux repérés dans les fiches de service public et les conventions collectives, et des mots capitalisés qui ne sont pas des entités.",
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
            "decodage": {
                "description": "dans le graphe, après la couche de classification : meilleur chemin d'étiquettes "
                               "BIO (pas de I- après un autre type, chaque pièce d'un mot sur la décision de sa "
                               "première pièce, jetons spéciaux hors entité, aucune entité finissant sur un mot "
                               "de liaison : préposition, article, apostrophe, trait d'union ; ouvrir une entité "
                               "sur un mot qui commence par une majuscule coûte cout_ouverture_capitale, et "
                               "cout_debut_de_phrase de plus en début de phrase) ; la classe de ce chemin est "
                               "portée juste au-dessus du meilleur logit de chaque jeton",
                "mots_de_liaison": list(LINK_WORDS),
                "penalite_meme_type": SAME_TYPE_PENALTY,
                "cout_ouverture_capitale": CAPITAL_OPENING_COST,
                "cout_debut_de_phrase": SENTENCE_START_COST,
                "fins_de_phrase": list(SENTENCE_ENDS),
            },
        },
        "entrainement": {"seed": args.seed, "steps": args.steps, "batch_tokens": args.batch_tokens, "evaluation": metrics},
        "fichiers": artefact.digests(out_dir),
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


def round_half(model):
    """Rounds the weights to float16 and back: the checkpoint is stored in float16 and the exported model is
    made from the same values, so that the figures measured on either are the same."""
    with torch.no_grad():
        for v in model.state_dict().values():
            if v.is_floating_point():
                v.copy_(v.half().float())


def save_checkpoint(model, path, extra):
    state = {k: v.half() if v.is_floating_point() else v for k, v in model.state_dict().items()}
    tmp = path + ".tmp"
    torch.save({"state": state, "config": model.config, **extra}, tmp)
    os.replace(tmp, path)


def build_model(config):
    return Encoder(config["vocab_size"], len(LABELS), d=config["hidden_size"], layers=config["num_hidden_layers"],
                   heads=config["num_attention_heads"], ff=config["intermediate_size"],
                   max_positions=config["max_position_embeddings"], kernel=config["conv_kernel_size"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(ROOT, "resources", "artefacts", "ner7l_fp32"))
    ap.add_argument("--work", default=os.path.join(HERE, "build"))
    ap.add_argument("--pretrained", default=os.path.join(HERE, "pretrained"),
                    help="folder of pretrain.py: tokenizer.json and encoder.pt")
    ap.add_argument("--checkpoint", default=evaluation.CHECKPOINT, help="where the fine-tuned weights are saved")
    ap.add_argument("--seed", type=int, default=20261215)
    ap.add_argument("--steps", type=int, default=900)
    ap.add_argument("--batch-tokens", type=int, default=4096)
    ap.add_argument("--lr", type=float, default=3e-4)
    ap.add_argument("--generated", type=int, default=30000)
    ap.add_argument("--fiches", type=int, default=500)
    ap.add_argument("--silver", type=int, default=6000)
    ap.add_argument("--negatives", type=int, default=20000)
    ap.add_argument("--lower-case-share", type=float, default=0.03,
                    help="share of the generated training sentences whose values are written in lower case")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--eval-every", type=int, default=150)
    ap.add_argument("--max-minutes", type=float, default=0, help="stop training early after this time (0: never)")
    ap.add_argument("--export-only", action="store_true", help="export again from the fine-tuned checkpoint")
    ap.add_argument("--init", help="go on from this fine-tuned model.pt (encoder and classification layer) instead "
                                   "of the pretrained encoder alone")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(os.path.dirname(args.checkpoint), exist_ok=True)

    if args.export_only:
        saved = torch.load(args.checkpoint)
        model = build_model(saved["config"])
        model.load_state_dict({k: v.float() for k, v in saved["state"].items()})
        tokenizer = os.path.join(args.out, "tokenizer.json")
        if not os.path.exists(tokenizer):
            tokenizer = os.path.join(args.pretrained, "tokenizer.json")
        tok = wordpiece.WordPieceTokenizer.from_file(tokenizer)
        if tokenizer != os.path.join(args.out, "tokenizer.json"):
            shutil.copyfile(tokenizer, os.path.join(args.out, "tokenizer.json"))
        # The figures are measured again, through the decoding the export holds; what the training
        # recorded (kept step, history, duration) stays.
        model.eval()
        res, _ = evaluation.report(evaluation.TorchLabels(model, tok), tok)
        metrics = {**saved["metrics"], **res}
        export(model, tok, args.out, args.work, metrics, args)
        log("exporté")
        return

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)

    log("données")
    echr_train = corpus.mark_bodies(corpus.load_echr("FR-train.tsv"))
    echr_dev = corpus.load_echr("FR-dev.tsv")
    lists, place_words = corpus.load_lists()
    seed = args.seed + 100
    fill_train = corpus.Filler(random.Random(seed + 1), lists["train"], args.lower_case_share)
    gen_train = [fill_train.document(0.3) for _ in range(args.generated)]
    fill_dev = corpus.Filler(random.Random(seed + 5), lists["train"])
    gen_dev = [fill_dev.document(0.3) for _ in range(200)]
    silver_ex, matcher = silver.load_silver(args.silver, random.Random(seed + 6), lists)
    # The all-O sheets leave out what the silver marks as a body or a place.
    fiches = [(t, s) for t, s in corpus.load_fiches(args.fiches, random.Random(args.seed + 3), place_words)
              if not matcher.spans(t)]
    neg = negatives.Negatives(lists, "train")
    rng_neg = random.Random(seed + 7)
    fill_neg = corpus.Filler(random.Random(seed + 8), lists["train"])
    hard = [neg.example(rng_neg, fill_neg) for _ in range(args.negatives)]
    log(f"ECHR {len(echr_train)}/{len(echr_dev)}, générés {len(gen_train)}, fiches {len(fiches)}, "
        f"argent {len(silver_ex)}, négatifs {len(hard)}")

    with open(os.path.join(args.pretrained, "tokenizer.json"), encoding="utf-8") as f:
        tokenizer_text = f.read()
    with open(os.path.join(args.out, "tokenizer.json"), "w", encoding="utf-8") as f:
        f.write(tokenizer_text)
    tok = wordpiece.WordPieceTokenizer.from_file(os.path.join(args.out, "tokenizer.json"))
    log(f"{len(tok.vocab)} pièces")

    log("encodage")
    sources = [echr_train, gen_train, fiches, silver_ex, hard]
    encoded = [[encode_example(tok, t, s) for t, s in src] for src in sources]
    total = sum(len(ids) for src in encoded for ids, _ in src)
    unk = sum(i == tok.unk_id for src in encoded for ids, _ in src for i in ids)
    log(f"{total} tokens, dont {unk} [UNK]")
    # Per drawn example: the court reports, the generated documents, all-O sheets, silver paragraphs and the
    # short hard negatives.
    sampler = Sampler(encoded, [0.34, 0.25, 0.08, 0.08, 0.25], tok, seed + 4)

    pre = torch.load(os.path.join(args.pretrained, "encoder.pt"))
    model = build_model(pre["config"])
    missing, unexpected = model.load_state_dict({k: v.float() for k, v in pre["state"].items()}, strict=False)
    if unexpected or any(not k.startswith("head.") for k in missing):
        raise SystemExit(f"encodeur préentraîné incompatible : {missing} {unexpected}")
    log(f"encodeur préentraîné : {pre['steps']} pas, {pre['tokens']} tokens")
    init = None
    if args.init:
        saved = torch.load(args.init)
        if saved["config"]["vocab_size"] != pre["config"]["vocab_size"]:
            raise SystemExit(f"{args.init} n'a pas le vocabulaire de l'encodeur préentraîné")
        model.load_state_dict({k: v.float() for k, v in saved["state"].items()})
        # What the starting model was: its own steps, so that the chain back to the pretrained encoder is kept.
        m = saved.get("metrics", {})
        init = {"fichier": os.path.relpath(args.init, ROOT), "pas_retenu": m.get("pas_retenu"),
                "pas_effectues": m.get("pas_effectues"), "depart": m.get("depart")}
        log(f"départ : {args.init} (pas {init['pas_retenu']})")
    decay = [p for n, p in model.named_parameters() if p.dim() > 1]
    no_decay = [p for n, p in model.named_parameters() if p.dim() <= 1]
    opt = torch.optim.AdamW([{"params": decay, "weight_decay": 0.01}, {"params": no_decay, "weight_decay": 0.0}], lr=args.lr)
    warm = max(1, args.steps // 15)
    sched = torch.optim.lr_scheduler.LambdaLR(opt, lambda s: min((s + 1) / warm, max(0.02, (args.steps - s) / (args.steps - warm))))

    def dev_scores():
        model.position_offset = 0
        model.eval()
        labels_of = evaluation.TorchLabels(model, tok)
        point = {"echr_dev": evaluation.evaluate(labels_of, tok, echr_dev)["micro"]["f1"],
                 "generes_dev": evaluation.evaluate(labels_of, tok, gen_dev)["micro"]["f1"]}
        model.train()
        return point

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
            point = {"step": step, **dev_scores()}
            history.append(point)
            log(json.dumps(point))
            # The court reports are the only text annotated by people: they pick the kept checkpoint (the
            # generated documents' figure, near its ceiling after a few hundred steps, breaks ties).
            score = (point["echr_dev"], point["generes_dev"])
            if best is None or score >= best[0]:
                best = (score, step, {k: v.clone() for k, v in model.state_dict().items()})
            if late:
                log(f"arrêt anticipé au pas {step} (limite de {args.max_minutes} min)")
                break
    model.position_offset = 0
    model.load_state_dict(best[2])
    round_half(model)
    model.eval()
    log(f"meilleur point : pas {best[1]}")
    res, _ = evaluation.report(evaluation.TorchLabels(model, tok), tok)
    metrics = {**res, "pas_retenu": best[1], "pas_effectues": step, "historique": history,
               "duree_s": round(time.time() - t0),
               "preentrainement": {"pas": pre["steps"], "tokens": pre["tokens"]}}
    if init:
        metrics["depart"] = init
    log(json.dumps(metrics, ensure_ascii=False))
    save_checkpoint(model, args.checkpoint, {"metrics": metrics, "seed": args.seed})
    export(model, tok, args.out, args.work, metrics, args)
    log("terminé")


if __name__ == "__main__":
    main()
