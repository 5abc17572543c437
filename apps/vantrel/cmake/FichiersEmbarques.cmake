# vantrel_fichiers_embarques(<target> <folder> <symbol> [AFTER <target-or-file>...])
#
# Builds the static library <target> holding every file under <folder>, each compressed as one Brotli
# stream and linked into the executable with `.incbin`, and a table of them:
#   extern const vantrel_config::TableFichiers <symbol>;
# (apps/vantrel/src/config/fichiers.hpp), one entry per file: its path from the site root ("/index.html"),
# its content type (from the extension) and the compressed bytes.
#
# The folder is listed at build time by the `vantrel_embarquer` tool, never at configure time, so one
# build after a change of the files embeds exactly the files there are now (new hashed names
# included). AFTER names what produces the folder: targets are built first; files (a build stamp)
# make the table be listed again whenever they change. Without AFTER the folder is taken as a fixed
# one, listed again whenever a file of it changes.
set(_VANTREL_EMBARQUES_DIR "${CMAKE_CURRENT_LIST_DIR}")

if(NOT TARGET vantrel_embarquer)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VANTREL_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_executable(vantrel_embarquer "${_VANTREL_EMBARQUES_DIR}/../outils/embarquer.cpp")
  target_compile_features(vantrel_embarquer PRIVATE cxx_std_23)
  target_link_libraries(vantrel_embarquer PRIVATE PkgConfig::VANTREL_BROTLIENC OpenSSL::Crypto)
endif()

function(vantrel_fichiers_embarques cible dossier symbole)
  cmake_parse_arguments(PARSE_ARGV 3 E "" "" "AFTER")
  set(apres_cibles "")
  set(apres_fichiers "")
  foreach(a IN LISTS E_AFTER)
    if(TARGET "${a}")
      list(APPEND apres_cibles "${a}")
    else()
      list(APPEND apres_fichiers "${a}")
    endif()
  endforeach()
  if(NOT E_AFTER)
    file(GLOB_RECURSE apres_fichiers CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dossier}/*")
  endif()
  set(travail "${CMAKE_CURRENT_BINARY_DIR}/${cible}")
  set(asm "${travail}/fichiers.S")
  set(cpp "${travail}/table.cpp")
  add_custom_command(OUTPUT "${asm}" "${cpp}"
    COMMAND vantrel_embarquer "${dossier}" "${travail}" "${cible}" "${symbole}"
    DEPENDS vantrel_embarquer ${apres_cibles} ${apres_fichiers}
    COMMENT "Fichiers embarqués : ${dossier}" VERBATIM)
  set_source_files_properties("${asm}" PROPERTIES LANGUAGE ASM)
  add_library(${cible} STATIC "${asm}" "${cpp}")
  if(apres_cibles)
    add_dependencies(${cible} ${apres_cibles})
  endif()
  target_include_directories(${cible} PRIVATE "${_VANTREL_EMBARQUES_DIR}/../src")
  target_compile_options(${cible} PRIVATE $<$<COMPILE_LANGUAGE:ASM>:-Wa,--noexecstack>)
endfunction()
