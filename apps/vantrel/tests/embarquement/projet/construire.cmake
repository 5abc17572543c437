# Writes DIST afresh from SOURCE, as a bundler does: index.html names the asset by its content hash.
file(SHA256 "${SOURCE}" _h)
string(SUBSTRING "${_h}" 0 8 _h)
file(REMOVE_RECURSE "${DIST}")
file(MAKE_DIRECTORY "${DIST}/assets")
file(COPY_FILE "${SOURCE}" "${DIST}/assets/page-${_h}.txt")
file(WRITE "${DIST}/index.html" "<script src=\"/assets/page-${_h}.txt\"></script>\n")
