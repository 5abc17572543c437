#!/usr/bin/python3
"""Writes add_one.onnx beside this script: y = x + 1 over a float32 vector (opset 13, IR 7)."""
import os
import onnx
from onnx import TensorProto, helper

one = helper.make_tensor("one", TensorProto.FLOAT, [1], [1.0])
graph = helper.make_graph(
    [helper.make_node("Add", ["x", "one"], ["y"])],
    "add_one",
    [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n"])],
    [helper.make_tensor_value_info("y", TensorProto.FLOAT, ["n"])],
    initializer=[one],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="vantrel-smoke")
model.ir_version = 7
onnx.checker.check_model(model)
onnx.save(model, os.path.join(os.path.dirname(os.path.abspath(__file__)), "add_one.onnx"))
