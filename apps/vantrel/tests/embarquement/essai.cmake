# One build after a change of the front end embeds the new files: configures the miniature project
# in WORK, builds it, changes its page, builds once more and checks what the table serves; a third
# build with nothing changed has nothing to do.
# cmake -DWORK=... -DSRC=<apps/vantrel/src> -DEMBARQUES=<FichiersEmbarques.cmake> -DPROJET=... -P essai.cmake
file(REMOVE_RECURSE "${WORK}")
file(COPY "${PROJET}/" DESTINATION "${WORK}/src")
file(WRITE "${WORK}/src/page.txt" "première version\n")

function(executer)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "échec de « ${ARGN} » (${rc}) :\n${out}\n${err}")
  endif()
  set(sortie "${out}" PARENT_SCOPE)
endfunction()

function(table_attendue)
  file(SHA256 "${WORK}/src/page.txt" h)
  string(SUBSTRING "${h}" 0 8 h)
  file(READ "${WORK}/src/page.txt" texte)
  string(STRIP "${texte}" texte)
  executer("${WORK}/build/lister")
  set(attendu "/assets/page-${h}.txt|text/plain; charset=utf-8|${texte}\n/index.html|text/html; charset=utf-8|<script src=\"/assets/page-${h}.txt\"></script>\n")
  if(NOT sortie STREQUAL attendu)
    message(FATAL_ERROR "table servie :\n${sortie}\nattendue :\n${attendu}")
  endif()
endfunction()

executer("${CMAKE_COMMAND}" -G Ninja -S "${WORK}/src" -B "${WORK}/build"
  "-DVANTREL_FICHIERS_EMBARQUES=${EMBARQUES}" "-DVANTREL_SRC=${SRC}" -DCMAKE_BUILD_TYPE=Release)
executer("${CMAKE_COMMAND}" --build "${WORK}/build")
table_attendue()

file(WRITE "${WORK}/src/page.txt" "deuxième version, plus longue\n")
executer("${CMAKE_COMMAND}" --build "${WORK}/build")
table_attendue()
file(GLOB br "${WORK}/build/essai_fichiers/br/*.br")
list(LENGTH br n)
if(NOT n EQUAL 2)
  message(FATAL_ERROR "${n} fichiers compressés gardés au lieu de 2 : ${br}")
endif()

executer("${CMAKE_COMMAND}" --build "${WORK}/build")
if(NOT sortie MATCHES "no work to do")
  message(FATAL_ERROR "une construction sans changement a refait :\n${sortie}")
endif()
file(REMOVE_RECURSE "${WORK}")
