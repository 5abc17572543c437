# Finds every library Vantrel builds against. Everything comes from Debian packages or from
# third_party/, which scripts/setup fills; a missing piece stops the configuration here.
find_package(PkgConfig)

set(VANTREL_THIRD_PARTY_DIR "${CMAKE_SOURCE_DIR}/third_party" CACHE PATH "Where scripts/setup unpacks ONNX Runtime and PDFium")

function(vantrel_missing what)
  message(FATAL_ERROR "${what} est introuvable : lancez « sudo scripts/setup » (il installe toutes les dépendances).")
endfunction()

if(NOT PKG_CONFIG_FOUND)
  vantrel_missing("pkg-config")
endif()

# pkg-config modules, each as an imported target PkgConfig::<name>. SQLCipher reports the version of
# the SQLite it embeds: 3.44 or later means SQLCipher 4.x (the bookworm 3.4 package is far older).
foreach(spec
    "RE2:re2"
    "PCRE2:libpcre2-8"
    "UTF8PROC:libutf8proc"
    "SQLCIPHER:sqlcipher>=3.44"
    "CURL:libcurl"
    "SODIUM:libsodium"
    "ZLIB:zlib"
    "BROTLI:libbrotlienc;libbrotlidec"
    "GTK:gtk+-3.0"
    "WEBKIT:webkit2gtk-4.1"
    "LIBSECRET:libsecret-1")
  string(REPLACE ":" ";" parts "${spec}")
  list(GET parts 0 var)
  list(SUBLIST parts 1 -1 modules)
  pkg_check_modules(${var} QUIET IMPORTED_TARGET GLOBAL ${modules})
  if(NOT ${var}_FOUND)
    vantrel_missing("${modules}")
  endif()
endforeach()

foreach(pkg nlohmann_json fmt GTest OpenSSL Threads)
  find_package(${pkg} QUIET)
  if(NOT ${pkg}_FOUND)
    vantrel_missing("${pkg}")
  endif()
endforeach()
if(VANTREL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    vantrel_missing("Google Benchmark")
  endif()
endif()

# ONNX Runtime: the pinned 1.24 library with the Debian 1.21 headers (API version 21).
set(_ort "${VANTREL_THIRD_PARTY_DIR}/onnxruntime")
if(NOT EXISTS "${_ort}/lib/libonnxruntime.so.1" OR NOT EXISTS "${_ort}/include/onnxruntime_cxx_api.h")
  vantrel_missing("ONNX Runtime (third_party/onnxruntime)")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${_ort}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${_ort}/include"
)

# PDFium is never linked: the PDF reader opens it with dlopen. This target only carries its path:
# absolute, or the one a consuming target names in its VANTREL_PDFIUM_RELATIF property (test programs
# give it relative to the folder they run in, see vantrel_chemin_essai).
set(VANTREL_PDFIUM_LIBRARY "${VANTREL_THIRD_PARTY_DIR}/pdfium/lib/libpdfium.so")
if(NOT EXISTS "${VANTREL_PDFIUM_LIBRARY}")
  vantrel_missing("PDFium (third_party/pdfium/lib/libpdfium.so)")
endif()
add_library(pdfium::path INTERFACE IMPORTED GLOBAL)
set_target_properties(pdfium::path PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS
    "VANTREL_PDFIUM_LIBRARY=\"$<IF:$<BOOL:$<TARGET_PROPERTY:VANTREL_PDFIUM_RELATIF>>,$<TARGET_PROPERTY:VANTREL_PDFIUM_RELATIF>,${VANTREL_PDFIUM_LIBRARY}>\"")
