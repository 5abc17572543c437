#!/usr/bin/env bash
# Regenerates the tokenizer test files and their goldens:
#   components/merovan-ner/tests/data/tokenizers/*.json
# The reference implementation (the format's own, through its Node binding) is fetched with
# `npm pack` (no install scripts run), checked against npm.lock and unpacked into node_modules/,
# which git ignores. Nothing here runs at build or test time. The reference trainer breaks ties
# between equally frequent pairs in no fixed order, so a new run rewrites the tokenizer files with
# the goldens: commit them together.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck disable=SC1091
source <(grep -E '^[A-Z0-9_]+=' "$here/npm.lock")

work="$here/node_modules/.packs"
mkdir -p "$work"
fetch() {  # name version sha256 destination
  local name="$1" version="$2" sum="$3" dest="$4"
  local tgz
  tgz="$(cd "$work" && npm pack --silent "$name@$version")"
  echo "$sum  $work/$tgz" | sha256sum --check --quiet - || { echo "empreinte inattendue pour $name@$version" >&2; exit 1; }
  rm -rf "$dest"
  mkdir -p "$dest"
  tar xzf "$work/$tgz" -C "$dest" --strip-components=1
}
fetch "$REF_JS_NAME" "$REF_VERSION" "$REF_JS_SHA256" "$here/node_modules/$REF_JS_NAME"
fetch "$REF_NATIVE_NAME" "$REF_VERSION" "$REF_NATIVE_SHA256" "$here/node_modules/$REF_NATIVE_NAME"

node "$here/make_goldens.mjs" "$root/components/merovan-ner/tests/data/tokenizers"
