"""Tests of the int8 quantiser: /usr/bin/python3 -m unittest discover tools/ner-model"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

try:
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    import quantize
except ImportError:  # python3-onnx is a dev-time package
    onnx = None


def tiny_model():
    """x [b, n, 8] → x·W1 + b1 → (·W2) + y → ·W2 (tied) → ·H + c (head, 7 columns); also x·x^T (no weight)."""
    rng = np.random.default_rng(7)
    w1 = rng.normal(size=(8, 64)).astype(np.float32)
    b1 = rng.normal(size=(64,)).astype(np.float32)
    w2 = rng.normal(size=(64, 64)).astype(np.float32)
    head = rng.normal(size=(64, 7)).astype(np.float32)
    c = rng.normal(size=(7,)).astype(np.float32)
    nodes = [
        helper.make_node("MatMul", ["x", "w1"], ["p1"], name="mm1"),
        helper.make_node("Add", ["b1", "p1"], ["h1"], name="add1"),
        helper.make_node("MatMul", ["h1", "w2"], ["p2"], name="mm2"),
        helper.make_node("Add", ["p2", "h1"], ["h2"], name="add2"),        # not a constant bias: stays an Add
        helper.make_node("MatMul", ["h2", "w2"], ["p3"], name="mm3"),      # the same matrix again
        helper.make_node("MatMul", ["p3", "head"], ["p4"], name="mm_head"),
        helper.make_node("Add", ["p4", "c"], ["logits"], name="add_head"),
        helper.make_node("Transpose", ["x"], ["xt"], perm=[0, 2, 1]),
        helper.make_node("MatMul", ["x", "xt"], ["gram"], name="mm_act"),
    ]
    graph = helper.make_graph(
        nodes, "tiny",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["b", "n", 8])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["b", "n", 7]),
         helper.make_tensor_value_info("gram", TensorProto.FLOAT, ["b", "n", "n"])],
        [numpy_helper.from_array(v, k) for k, v in {"w1": w1, "b1": b1, "w2": w2, "head": head, "c": c}.items()],
    )
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)]), {"w1": w1, "w2": w2, "b1": b1}


@unittest.skipIf(onnx is None, "python3-onnx absent")
class Columns(unittest.TestCase):
    def test_per_column_scales_and_error(self):
        w = np.array([[0.5, -1000.0, 0.0, 1e-3],
                      [-0.25, 10.0, 0.0, -2e-3],
                      [0.125, 500.0, 0.0, 0.0]], dtype=np.float32)
        q, scale = quantize.quantize_columns(w)
        self.assertEqual(q.dtype, np.int8)
        np.testing.assert_allclose(scale, [0.5 / 127, 1000 / 127, 1.0, 2e-3 / 127], rtol=1e-6)
        self.assertEqual(q[:, 2].tolist(), [0, 0, 0])                     # an all-zero column: no division by 0
        self.assertEqual(int(np.abs(q).max()), 127)
        self.assertEqual(q[1, 1], 1)                                        # 10 / (1000/127) rounds to 1
        err = np.abs(q.astype(np.float32) * scale - w)
        self.assertTrue(np.all(err <= scale / 2 * (1 + 1e-5)))                 # small columns keep their precision
        self.assertEqual(q[:, 3].tolist(), [64, -127, 0])


@unittest.skipIf(onnx is None, "python3-onnx absent")
class Graph(unittest.TestCase):
    def test_rewrite(self):
        model, weights = tiny_model()
        self.assertEqual(quantize.quantize_model(model), 3)
        onnx.checker.check_model(model)
        ops = [(n.op_type, n.domain, list(n.input), list(n.output)) for n in model.graph.node]
        dq = [o for o in ops if o[0] == "DynamicQuantizeMatMul"]
        self.assertTrue(all(o[1] == "com.microsoft" for o in dq))
        # The bias Add is folded and its output name kept; the Add of a computed value is not.
        self.assertEqual(dq[0][2], ["x", "w1_int8", "w1_scale", "w1_zero", "b1"])
        self.assertEqual(dq[0][3], ["h1"])
        self.assertEqual(dq[1][2], ["h1", "w2_int8", "w2_scale", "w2_zero"])
        self.assertEqual(dq[1][3], ["p2"])
        self.assertIn(("Add", "", ["p2", "h1"], ["h2"]), ops)
        self.assertEqual(dq[2][2][1:], ["w2_int8", "w2_scale", "w2_zero"])
        self.assertNotIn("add1", [n.name for n in model.graph.node])
        # The head and the product of two activations stay float.
        self.assertIn(("MatMul", "", ["p3", "head"], ["p4"]), ops)
        self.assertIn(("MatMul", "", ["x", "xt"], ["gram"]), ops)
        inits = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
        self.assertNotIn("w1", inits)
        self.assertNotIn("w2", inits)
        self.assertEqual(len([k for k in inits if k.startswith("w2_")]), 3)   # the tied matrix once
        self.assertEqual(inits["w1_zero"].tolist(), [0] * 64)
        deq = inits["w1_int8"].astype(np.float32) * inits["w1_scale"]
        self.assertLess(np.abs(deq - weights["w1"]).max(), np.abs(weights["w1"]).max() / 127)
        self.assertIn("com.microsoft", [o.domain for o in model.opset_import])


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@unittest.skipIf(onnx is None, "python3-onnx absent")
class Directory(unittest.TestCase):
    def run_tool(self, *args):
        env = {**os.environ, "SOURCE_DATE_EPOCH": "1797206400"}                # 2026-12-14
        return subprocess.run([sys.executable, os.path.join(HERE, "quantize.py"), *args], capture_output=True,
                              text=True, env=env)

    def test_copy_keeps_the_contract_and_records_the_quantisation(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, out = os.path.join(tmp, "ner7l_fp32"), os.path.join(tmp, "int8", "ner7l_fp32")
            os.makedirs(src)
            model, _ = tiny_model()
            onnx.save(model, os.path.join(src, "model.onnx"))
            for name, text in {"tokenizer.json": '{"model": {}}\n', "config.json": '{"id2label": {"0": "O"}}\n'}.items():
                with open(os.path.join(src, name), "w") as f:
                    f.write(text)
            manifest = {"nom": "ner7l_fp32", "cree_le": "2026-12-10", "description": "Modèle.",
                        "architecture": {"num_hidden_layers": 4, "dtype": "float32"},
                        "fichiers": {"model.onnx": sha(os.path.join(src, "model.onnx"))}}
            with open(os.path.join(src, "manifest.json"), "w") as f:
                json.dump(manifest, f)
            r = self.run_tool(src, out)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
                got = json.load(f)
            self.assertEqual(got["nom"], "ner7l_fp32")
            self.assertEqual(got["cree_le"], "2026-12-14")
            self.assertEqual(got["architecture"], manifest["architecture"])
            self.assertEqual(list(got)[:5], ["nom", "cree_le", "description", "architecture", "fichiers"])
            for name in ("model.onnx", "tokenizer.json", "config.json"):
                self.assertEqual(got["fichiers"][name], sha(os.path.join(out, name)), name)
            self.assertEqual(sha(os.path.join(out, "config.json")), sha(os.path.join(src, "config.json")))
            q = got["quantification"]
            self.assertEqual(q["produits_quantifies"], 3)
            self.assertEqual(q["source"], {"cree_le": "2026-12-10", "model.onnx": manifest["fichiers"]["model.onnx"]})
            # A quantised copy is never quantised again, and the source is never overwritten.
            again = self.run_tool(out, os.path.join(tmp, "twice"))
            self.assertNotEqual(again.returncode, 0)
            self.assertIn("déjà quantifié", again.stderr)
            same = self.run_tool(src, src)
            self.assertNotEqual(same.returncode, 0)
            self.assertEqual(sha(os.path.join(src, "model.onnx")), manifest["fichiers"]["model.onnx"])


if __name__ == "__main__":
    unittest.main()
