# Checks the desktop entry against the other packaging files: the MIME type it opens is the
# one the MIME package defines, its icon is one that is installed, its program is the
# desktop program; and runs desktop-file-validate when it is installed.
#
#   cmake -DDESKTOP_FILE=... -DMIME_XML=... -DICONS=... [-DDESKTOP_FILE_VALIDATE=...]
#         -P CheckDesktopFile.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var DESKTOP_FILE MIME_XML ICONS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Values such as Categories are ;-separated lists: read them as plain strings.
file(READ "${DESKTOP_FILE}" desktop)
foreach(key Type Name GenericName Comment Exec Icon Terminal Categories MimeType)
  if("\n${desktop}" MATCHES "\n${key}=([^\n]*)")
    set(entry_${key} "${CMAKE_MATCH_1}")
  else()
    message(SEND_ERROR "${DESKTOP_FILE}: no ${key}=")
  endif()
endforeach()

file(READ "${MIME_XML}" xml)
string(REGEX MATCHALL "<mime-type type=\"[^\"]+\"" defined "${xml}")
string(REGEX REPLACE "<mime-type type=\"([^\"]+)\"" "\\1" defined "${defined}")
if(NOT defined)
  message(SEND_ERROR "${MIME_XML} defines no MIME type")
endif()
foreach(mime IN LISTS defined)
  if(NOT "${entry_MimeType}" MATCHES "(^|;)${mime}(;|$)")
    message(SEND_ERROR "MimeType=${entry_MimeType} does not name ${mime}")
  endif()
  # The icon a file manager shows for the type, by the type's default icon name.
  string(REPLACE "/" "-" mime_icon "${mime}")
  if(NOT EXISTS "${ICONS}/${mime_icon}.svg")
    message(SEND_ERROR "no icon ${ICONS}/${mime_icon}.svg for ${mime}")
  endif()
endforeach()

if(NOT EXISTS "${ICONS}/${entry_Icon}.svg")
  message(SEND_ERROR "Icon=${entry_Icon}: no ${ICONS}/${entry_Icon}.svg")
endif()
if(NOT "${entry_Exec}" MATCHES "^kestrion( |$)")
  message(SEND_ERROR "Exec=${entry_Exec} does not start the desktop program")
endif()
if(NOT entry_Terminal STREQUAL "false")
  message(SEND_ERROR "Terminal=${entry_Terminal}")
endif()

if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${DESKTOP_FILE}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  message(STATUS "desktop-file-validate: ${out}${err}")
  if(NOT rc EQUAL 0 OR "${out}${err}" MATCHES "error:")
    message(SEND_ERROR "desktop-file-validate refused ${DESKTOP_FILE} (${rc})")
  endif()
else()
  message(STATUS "desktop-file-validate not installed: only the consistency checks ran")
endif()
