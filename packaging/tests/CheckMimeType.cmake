# Checks the shared-mime-info package against real report files, through Qt's MIME
# database (the one the program's file dialogs use), twice: once reading the package's XML
# directly, once through the binary cache that update-mime-database builds from it (what
# file managers read after installation).
#
#   cmake -DMIME_XML=... -DFIXTURES=... -DCLI=... -DMIME_TYPE_OF=... -DWORK=...
#         [-DUPDATE_MIME_DATABASE=...] -P CheckMimeType.cmake
#
# Every fixture that kestrion-cli reads and accepts must be known by its name; those that
# begin with the header must also be known by their bytes alone, under a name without the
# extension. Header-less files and text files must not be claimed by content.
cmake_minimum_required(VERSION 3.25)

set(type "application/x-kestrion-report")

foreach(var MIME_XML FIXTURES CLI MIME_TYPE_OF WORK)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(READ "${MIME_XML}" xml)
if(NOT xml MATCHES "<mime-type type=\"${type}\"")
  message(SEND_ERROR "${MIME_XML} does not define ${type}")
endif()

file(REMOVE_RECURSE "${WORK}")
set(samples "${WORK}/samples")
file(MAKE_DIRECTORY "${samples}")

# The fixtures the reader accepts, as kestrion-cli reports them.
file(GLOB fixtures "${FIXTURES}/*.ksr")
set(accepted_with_header "")
set(accepted_without_header "")
foreach(fixture IN LISTS fixtures)
  execute_process(COMMAND "${CLI}" info "${fixture}" --json
                  OUTPUT_VARIABLE json ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT json MATCHES "\"accepted\": *true")
    continue()
  endif()
  file(READ "${fixture}" first LIMIT 1 HEX)
  if(first STREQUAL "56")  # "V": the file begins with the header
    list(APPEND accepted_with_header "${fixture}")
  else()
    list(APPEND accepted_without_header "${fixture}")
  endif()
endforeach()
list(LENGTH accepted_with_header n_with)
list(LENGTH accepted_without_header n_without)
message(STATUS "accepted reports: ${n_with} with header, ${n_without} without")
if(n_with EQUAL 0 OR n_without EQUAL 0)
  message(FATAL_ERROR "kestrion-cli should accept reports with and without header among "
                      "the fixtures in ${FIXTURES}; it accepted ${n_with} and ${n_without}")
endif()

# Copies under names that say nothing about the type, so only the bytes can decide.
set(by_content_yes "")
set(by_content_no "")
foreach(fixture IN LISTS accepted_with_header accepted_without_header)
  get_filename_component(stem "${fixture}" NAME_WE)
  file(COPY_FILE "${fixture}" "${samples}/${stem}")
  if(fixture IN_LIST accepted_with_header)
    list(APPEND by_content_yes "${samples}/${stem}")
  else()
    list(APPEND by_content_no "${samples}/${stem}")
  endif()
endforeach()
# Text that begins like the header's key but is not a report, and plain text.
file(WRITE "${samples}/settings-text" "Version=1.0\nPlatform=PC\nName=Kestrion\n")
file(WRITE "${samples}/header-like-text" "Version=5\nPlatform=PC;\n")
file(WRITE "${samples}/plain-text" "Readings from site 4, taken on 5 April 2003.\n")
list(APPEND by_content_no
  "${samples}/settings-text" "${samples}/header-like-text" "${samples}/plain-text")
# A report whose extension was written in capitals (as on a memory card).
list(GET accepted_without_header 0 headerless)
file(COPY_FILE "${headerless}" "${samples}/FROM-CARD.KSR")
set(by_name_yes ${accepted_with_header} ${accepted_without_header} "${samples}/FROM-CARD.KSR")

# Runs the helper over files against the database in data_home; the types in out_var.
function(types_of data_home mode out_var)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_HOME=${data_home}" "XDG_DATA_DIRS=/usr/share"
            "${MIME_TYPE_OF}" ${mode} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(SEND_ERROR "${MIME_TYPE_OF} ${mode} failed (${rc}): ${err}")
  endif()
  string(STRIP "${out}" out)
  string(REPLACE "\n" ";" out "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(expect data_home label mode want)
  types_of("${data_home}" ${mode} got ${ARGN})
  list(LENGTH got n_got)
  list(LENGTH ARGN n_files)
  if(NOT n_got EQUAL n_files)
    message(SEND_ERROR "${label}: ${n_files} files, ${n_got} answers: ${got}")
    return()
  endif()
  foreach(i RANGE 1 ${n_files})
    math(EXPR k "${i} - 1")
    list(GET ARGN ${k} file)
    list(GET got ${k} found)
    if(want STREQUAL "yes" AND NOT found STREQUAL "${type}")
      message(SEND_ERROR "${label}: ${file} is ${found}, not ${type}")
    elseif(want STREQUAL "no" AND found STREQUAL "${type}")
      message(SEND_ERROR "${label}: ${file} is taken for ${type}")
    else()
      message(STATUS "${label}: ${file}: ${found}")
    endif()
  endforeach()
endfunction()

set(databases xml)
if(UPDATE_MIME_DATABASE)
  list(APPEND databases cache)
endif()
foreach(database IN LISTS databases)
  set(home "${WORK}/${database}")
  file(MAKE_DIRECTORY "${home}/mime/packages")
  file(COPY_FILE "${MIME_XML}" "${home}/mime/packages/kestrion-report.xml")
  if(database STREQUAL "cache")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_HOME=${home}"
                            "XDG_DATA_DIRS=/usr/share" "${UPDATE_MIME_DATABASE}" "${home}/mime"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT EXISTS "${home}/mime/mime.cache")
      message(SEND_ERROR "update-mime-database refused the package (${rc}): ${out}${err}")
      continue()
    endif()
  endif()

  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "XDG_DATA_HOME=${home}" "XDG_DATA_DIRS=/usr/share"
            "${MIME_TYPE_OF}" --comment "${type}"
    OUTPUT_VARIABLE comment ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(STRIP "${comment}" comment)
  if(NOT rc EQUAL 0 OR NOT comment STREQUAL "Kestrion report")
    message(SEND_ERROR "${database}: the type's comment is '${comment}' (${rc}) ${err}")
  endif()

  expect("${home}" "${database}, by name" --default yes ${by_name_yes})
  expect("${home}" "${database}, by content" --content yes ${by_content_yes})
  expect("${home}" "${database}, by content" --content no ${by_content_no})
endforeach()
