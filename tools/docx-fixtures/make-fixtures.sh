#!/usr/bin/env bash
# Regenerates the Word fixtures of the reader's tests with LibreOffice (Debian
# libreoffice-writer-nogui): each source beside this script becomes a .docx in
# components/merovan-docx/tests/data/. The outputs are committed; run this only to change them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out="$here/../../components/merovan-docx/tests/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
for src in "$here"/*.html "$here"/*.fodt; do
  # A private profile keeps the run independent of the user's LibreOffice settings.
  soffice -env:UserInstallation="file://$work/profile" --headless \
    --convert-to 'docx:MS Word 2007 XML' --outdir "$work" "$src" >/dev/null
  name=$(basename "${src%.*}")
  cp "$work/$name.docx" "$out/$name.docx"
  echo "$out/$name.docx"
done
