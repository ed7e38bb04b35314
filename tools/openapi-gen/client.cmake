# corvane_generated_client(<svc>): generates clients/<svc>/openapi.yaml into
# ${PROJECT_BINARY_DIR}/gen/clients/<svc>/ at build time and builds it as the
# static library clients_<svc>. The list of generated files is read at
# configure time, so a document change re-runs the configure step.
include_guard(GLOBAL)
set(CORVANE_OPENAPI_GEN ${CMAKE_CURRENT_LIST_DIR}/gen.py CACHE INTERNAL "client generator")
# Every stage of the generator: a change to any of them regenerates the clients.
file(GLOB gen_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.py)
set(CORVANE_OPENAPI_GEN_SOURCES ${gen_sources} CACHE INTERNAL "every stage of the client generator")

function(corvane_generated_client svc)
  cmake_parse_arguments(A "" "DOC;TARGET;OUT" "" ${ARGN})
  if(NOT A_DOC)
    set(A_DOC ${CMAKE_CURRENT_SOURCE_DIR}/openapi.yaml)
  endif()
  if(NOT A_TARGET)
    set(A_TARGET clients_${svc})
  endif()
  if(NOT A_OUT)
    set(A_OUT ${PROJECT_BINARY_DIR}/gen/clients/${svc})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${A_DOC} ${CORVANE_OPENAPI_GEN_SOURCES})
  execute_process(
    COMMAND ${CORVANE_PYTHON} ${CORVANE_OPENAPI_GEN} --doc ${A_DOC} --out ${A_OUT} --list
    RESULT_VARIABLE rc OUTPUT_VARIABLE files ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "client ${svc}: ${err}")
  endif()
  string(REPLACE "\n" ";" files "${files}")
  list(FILTER files EXCLUDE REGEX "^$")
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cc$")
  set(stamp ${A_OUT}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${files}
    COMMAND ${CORVANE_PYTHON} ${CORVANE_OPENAPI_GEN} --doc ${A_DOC} --out ${A_OUT} --stamp ${stamp}
    DEPENDS ${A_DOC} ${CORVANE_OPENAPI_GEN_SOURCES}
    COMMENT "Generating the ${svc} client"
    VERBATIM)
  add_custom_target(${A_TARGET}_gen DEPENDS ${stamp})
  # Three generated units to a batch: each unit otherwise parses the JSON
  # library and the runtime's headers anew, a quarter of a clean build of
  # the clients.
  corvane_library(${A_TARGET} SOURCES ${sources} DEPS clients_runtime BATCH 3)
  add_dependencies(${A_TARGET} ${A_TARGET}_gen)
  # Field tables take offsets of private members. The generated units are
  # large tables and one-line accessors: light optimisation and no debug
  # information keep a clean build of all clients to a few minutes.
  target_compile_options(${A_TARGET} PRIVATE -Wno-invalid-offsetof -O1 -g0)
  if(WIN32)
    # A batch has more sections than a plain object file there holds.
    target_compile_options(${A_TARGET} PRIVATE -Wa,-mbig-obj)
  endif()
endfunction()
