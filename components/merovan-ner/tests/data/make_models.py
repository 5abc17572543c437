#!/usr/bin/python3
"""Writes the small ONNX models of the backend tests into the directory given as argument.

Every model takes "input_ids" and "attention_mask" (int64, [1, n]) unless said otherwise. The base
output is one-hot logits: token t scores 10 for class (input_ids[t] mod 7) and 0 elsewhere, multiplied
by attention_mask[t], so a mask that is not all ones shows as rows of zeros (class 0).

  tagger.onnx         "logits" float32 [1, n, 7]
  int32_logits.onnx   "logits" int32 [1, n, 7]
  flat_logits.onnx    "logits" float32 [n, 7]
  no_classes.onnx     "logits" float32 [1, n, 0]
  no_logits.onnx      the tagger's output named "scores"
  sequence_logits.onnx "logits" a sequence holding the float32 [1, n, 7] tensor
  other_inputs.onnx   the tagger with inputs named "ids" and "mask"
"""
import os
import sys

import onnx
from onnx import TensorProto, helper

CLASSES = 7


def tagger_nodes(ids, mask, out):
    inits = [
        helper.make_tensor("classes", TensorProto.INT64, [], [CLASSES]),
        helper.make_tensor("on_off", TensorProto.FLOAT, [2], [0.0, 10.0]),
        helper.make_tensor("last_axis", TensorProto.INT64, [1], [-1]),
    ]
    nodes = [
        helper.make_node("Mod", [ids, "classes"], ["class_of"]),
        helper.make_node("OneHot", ["class_of", "classes", "on_off"], ["one_hot"], axis=-1),
        helper.make_node("Cast", [mask], ["mask_f"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_f", "last_axis"], ["mask_col"]),
        helper.make_node("Mul", ["one_hot", "mask_col"], [out]),
    ]
    return nodes, inits


def save(directory, name, nodes, inits, inputs, outputs):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="merovan-ner-tests")
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(directory, name + ".onnx"))


def int_input(name):
    return helper.make_tensor_value_info(name, TensorProto.INT64, [1, "n"])


def main():
    directory = sys.argv[1]
    std_inputs = [int_input("input_ids"), int_input("attention_mask")]
    logits3 = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n", CLASSES])

    nodes, inits = tagger_nodes("input_ids", "attention_mask", "logits")
    save(directory, "tagger", nodes, inits, std_inputs, [logits3])

    nodes, inits = tagger_nodes("ids", "mask", "logits")
    save(directory, "other_inputs", nodes, inits, [int_input("ids"), int_input("mask")], [logits3])

    nodes, inits = tagger_nodes("input_ids", "attention_mask", "scores")
    scores = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, "n", CLASSES])
    save(directory, "no_logits", nodes, inits, std_inputs, [scores])

    nodes, inits = tagger_nodes("input_ids", "attention_mask", "float_logits")
    nodes.append(helper.make_node("Cast", ["float_logits"], ["logits"], to=TensorProto.INT32))
    out = helper.make_tensor_value_info("logits", TensorProto.INT32, [1, "n", CLASSES])
    save(directory, "int32_logits", nodes, inits, std_inputs, [out])

    nodes, inits = tagger_nodes("input_ids", "attention_mask", "float_logits")
    inits.append(helper.make_tensor("flat_shape", TensorProto.INT64, [2], [-1, CLASSES]))
    nodes.append(helper.make_node("Reshape", ["float_logits", "flat_shape"], ["logits"]))
    out = helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["n", CLASSES])
    save(directory, "flat_logits", nodes, inits, std_inputs, [out])

    nodes, inits = tagger_nodes("input_ids", "attention_mask", "float_logits")
    inits += [
        helper.make_tensor("zero", TensorProto.INT64, [1], [0]),
        helper.make_tensor("axis2", TensorProto.INT64, [1], [2]),
    ]
    nodes.append(helper.make_node("Slice", ["float_logits", "zero", "zero", "axis2"], ["logits"]))
    out = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n", 0])
    save(directory, "no_classes", nodes, inits, std_inputs, [out])

    nodes, inits = tagger_nodes("input_ids", "attention_mask", "float_logits")
    nodes.append(helper.make_node("SequenceConstruct", ["float_logits"], ["logits"]))
    out = helper.make_tensor_sequence_value_info("logits", TensorProto.FLOAT, None)
    save(directory, "sequence_logits", nodes, inits, std_inputs, [out])


if __name__ == "__main__":
    main()
