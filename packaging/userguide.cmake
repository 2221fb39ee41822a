# Makes the user guide, one HTML page, from the user part of README.md: the
# text between the README's "<!-- user guide -->" and "<!-- end of the user
# guide -->" lines, converted by cmark-gfm and put in the page template.
#   cmake -DCMARK=... -DREADME=... -DTEMPLATE=... -DVERSION=... -DOUT=... -P userguide.cmake
# Every picture the guide shows must be a file beside README.md: the page
# refers to it by the same relative path, and is installed with the pictures.
cmake_minimum_required(VERSION 3.25)

foreach(var CMARK README TEMPLATE VERSION OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "userguide.cmake: ${var} is not set")
  endif()
endforeach()

set(begin_marker "<!-- user guide -->\n")
set(end_marker "<!-- end of the user guide -->\n")
file(READ "${README}" readme)
string(FIND "${readme}" "${begin_marker}" begin)
string(FIND "${readme}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${README} must mark its user part with a line '${begin_marker}' and, after it, "
                      "a line '${end_marker}': the user guide is made from what lies between them")
endif()
string(LENGTH "${begin_marker}" skip)
math(EXPR begin "${begin} + ${skip}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${readme}" ${begin} ${length} user_part)

get_filename_component(out_dir "${OUT}" DIRECTORY)
get_filename_component(readme_dir "${README}" DIRECTORY)
set(markdown "${OUT}.md")
file(WRITE "${markdown}" "${user_part}")
execute_process(COMMAND "${CMARK}" --extension table --extension autolink --extension strikethrough "${markdown}"
  OUTPUT_VARIABLE body RESULT_VARIABLE status)
file(REMOVE "${markdown}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CMARK} could not convert the user part of ${README}")
endif()

string(REGEX MATCHALL "<img src=\"[^\"]*\"" pictures "${body}")
foreach(picture IN LISTS pictures)
  string(REGEX REPLACE "^<img src=\"(.*)\"$" "\\1" picture "${picture}")
  if(NOT EXISTS "${readme_dir}/${picture}")
    message(FATAL_ERROR "the user part of ${README} shows ${picture}, which is not a file beside it")
  endif()
endforeach()

file(READ "${TEMPLATE}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@BODY@" "${body}" page "${page}")
file(WRITE "${OUT}" "${page}")
