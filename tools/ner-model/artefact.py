"""What train.py and quantize.py write the same way into a model directory's manifest."""

from __future__ import annotations

import datetime
import hashlib
import os

FILES = ("model.onnx", "tokenizer.json", "config.json")


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def digests(model_dir):
    """The manifest's "fichiers": SHA-256 of each file of the directory's contract."""
    return {name: sha256_file(os.path.join(model_dir, name)) for name in FILES}


def build_date():
    """The manifest's `cree_le`: today (UTC), or the day of SOURCE_DATE_EPOCH when it is set."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    when = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc) if epoch \
        else datetime.datetime.now(datetime.timezone.utc)
    return when.strftime("%Y-%m-%d")
