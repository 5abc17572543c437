#!/bin/sh
# Builds ort_logits against the project's ONNX Runtime and compares its logits with PyTorch's.
# Usage (from the repository root, after train.py):
#        sh tools/ner-model/check_onnx.sh [tolérance [dossier du modèle [logits de PyTorch]]]
#        sh tools/ner-model/check_onnx.sh --build    (only builds build/ort_logits, for evaluate.py)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
ort="$root/third_party/onnxruntime"
out="$root/tools/ner-model/build"
mkdir -p "$out"
g++ -std=c++2b -O2 -Wall -Wextra "$root/tools/ner-model/ort_logits.cpp" -I"$ort/include" -L"$ort/lib" \
    -lonnxruntime -Wl,-rpath,"$ort/lib" -o "$out/ort_logits"
if [ "${1:-}" = "--build" ]; then
    exit 0
fi
model="${2:-$root/resources/artefacts/ner7l_fp32}"
"$out/ort_logits" "$model/model.onnx" "${3:-$out/torch-logits.json}" "${1:-1e-4}"
