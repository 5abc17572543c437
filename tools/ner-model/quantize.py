"""Int8 copy of a model directory: the weight products become ONNX Runtime's DynamicQuantizeMatMul.

    /usr/bin/python3 tools/ner-model/quantize.py SOURCE_DIR OUT_DIR [--evaluate]

Every MatMul whose second input is a constant float matrix [K, N] with at least MIN_COLUMNS columns gets int8
weights, symmetric and per output column (scale_j = max |W[:, j]| / 127, zero point 0); the Add of its bias
that follows, when the bias is a constant vector [N] and nothing else reads the product, is folded into the
operator. The activations are quantised at run time by the operator itself (uint8, per tensor), so the inputs
and outputs of the model, its tokenizer, its config.json and the directory's layout stay those of the source.
The classification head (7 columns) keeps its float weights: it costs nothing and decides every label.
The manifest is the source's, with its digests recomputed and a "quantification" section saying what was
done, the source model's digest and, with --evaluate, the figures of evaluate.py measured on the copy.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import artefact  # noqa: E402

MIN_COLUMNS = 64
DOMAIN = "com.microsoft"


def quantize_columns(w):
    """(int8 weights, float32 scales [N]) of a float matrix [K, N], symmetric per column."""
    w = np.asarray(w, dtype=np.float32)
    peak = np.abs(w).max(axis=0)
    scale = np.where(peak > 0, peak / 127.0, 1.0).astype(np.float32)
    q = np.clip(np.rint(w / scale), -127, 127).astype(np.int8)
    return q, scale


def quantize_model(model):
    """Rewrites the graph in place; returns how many products were quantised."""
    graph = model.graph
    inits = {i.name: i for i in graph.initializer}
    consumers = {}
    for node in graph.node:
        for name in node.input:
            consumers.setdefault(name, []).append(node)
    graph_outputs = {o.name for o in graph.output}

    def bias_of(node):
        """The Add that adds a constant [N] vector to this product and is its only reader, with that vector."""
        out = node.output[0]
        readers = consumers.get(out, [])
        if out in graph_outputs or len(readers) != 1 or readers[0].op_type != "Add":
            return None, None
        add = readers[0]
        other = add.input[1] if add.input[0] == out else add.input[0]
        if other not in inits:
            return None, None
        b = numpy_helper.to_array(inits[other])
        n = numpy_helper.to_array(inits[node.input[1]]).shape[1]
        if b.dtype != np.float32 or b.shape != (n,):
            return None, None
        return add, other

    done = 0
    removed = set()
    nodes = []
    dropped = set()
    for node in graph.node:
        if id(node) in removed:
            continue
        w_name = node.input[1] if node.op_type == "MatMul" and len(node.input) == 2 else None
        w_init = inits.get(w_name) if w_name else None
        if w_init is None or w_init.data_type != onnx.TensorProto.FLOAT or len(w_init.dims) != 2 \
                or w_init.dims[1] < MIN_COLUMNS:
            nodes.append(node)
            continue
        base = w_name
        if w_name not in dropped:               # a matrix read by several products is quantised once
            q, scale = quantize_columns(numpy_helper.to_array(w_init))
            graph.initializer.extend([
                numpy_helper.from_array(q, base + "_int8"), numpy_helper.from_array(scale, base + "_scale"),
                numpy_helper.from_array(np.zeros(q.shape[1], dtype=np.int8), base + "_zero")])
        inputs = [node.input[0], base + "_int8", base + "_scale", base + "_zero"]
        add, bias = bias_of(node)
        output = node.output[0]
        if add is not None:
            inputs.append(bias)
            output = add.output[0]
            removed.add(id(add))
        nodes.append(helper.make_node("DynamicQuantizeMatMul", inputs, [output], name=(node.name or base) + "_int8",
                                      domain=DOMAIN))
        dropped.add(w_name)
        done += 1
    # Weights read by nothing else any more go away (a tied matrix read elsewhere stays).
    still_read = {name for node in nodes for name in node.input}
    keep = [i for i in graph.initializer if i.name not in dropped or i.name in still_read]
    del graph.initializer[:]
    graph.initializer.extend(keep)
    del graph.node[:]
    graph.node.extend(nodes)
    if not any(op.domain == DOMAIN for op in model.opset_import):
        model.opset_import.append(helper.make_opsetid(DOMAIN, 1))
    return done


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source", help="a model directory (model.onnx, tokenizer.json, config.json, manifest.json)")
    ap.add_argument("out", help="the directory of the int8 copy (created or replaced file by file)")
    ap.add_argument("--evaluate", action="store_true", help="measure the copy with evaluate.py and record it")
    args = ap.parse_args()
    if os.path.realpath(args.source) == os.path.realpath(args.out):
        raise SystemExit("le dossier de sortie doit différer du modèle source")
    with open(os.path.join(args.source, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    if "quantification" in manifest:
        raise SystemExit(f"{args.source} est déjà quantifié")
    model = onnx.load(os.path.join(args.source, "model.onnx"))
    count = quantize_model(model)
    if count == 0:
        raise SystemExit("aucun produit matriciel à quantifier")
    onnx.checker.check_model(model)
    os.makedirs(args.out, exist_ok=True)
    onnx.save(model, os.path.join(args.out, "model.onnx"))
    for name in ("tokenizer.json", "config.json"):
        shutil.copyfile(os.path.join(args.source, name), os.path.join(args.out, name))

    section = {
        "methode": "poids int8 symétriques par colonne de sortie (DynamicQuantizeMatMul d'ONNX Runtime), "
                   "activations quantifiées à l'exécution en uint8 ; plongements, normalisations, convolutions, "
                   "attention et couche de classification restent en float32",
        "produits_quantifies": count,
        "source": {"cree_le": manifest.get("cree_le"), "model.onnx": artefact.sha256_file(os.path.join(args.source, "model.onnx"))},
    }
    if args.evaluate:
        import evaluate
        import wordpiece

        labels_of = evaluate.OnnxLabels(args.out)
        tok = wordpiece.WordPieceTokenizer.from_file(os.path.join(args.out, "tokenizer.json"))
        section["evaluation"], _ = evaluate.report(labels_of, tok)
    manifest["cree_le"] = artefact.build_date()
    manifest["description"] = manifest["description"].rstrip() + " Copie quantifiée en int8 (poids des produits matriciels)."
    manifest["quantification"] = section
    manifest["fichiers"] = artefact.digests(args.out)
    with open(os.path.join(args.out, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=2)
        f.write("\n")
    size = os.path.getsize(os.path.join(args.out, "model.onnx"))
    print(f"{count} produits quantifiés, model.onnx {size / 1e6:.1f} Mo", file=sys.stderr)


if __name__ == "__main__":
    main()
