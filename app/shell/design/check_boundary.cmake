# Run as `cmake -DDESIGN_DIR=... -DSTAMP=... -P check_boundary.cmake`.
#
# The design system sits below every screen and below what composes the
# screens, so that each of them may build on it without a cycle. Its C++ may
# include, of this repository, only itself, the app's services, the core, the
# shared storage and the platform layers; its QML and scripts may import only
# Qt's modules, its own, and files beside them. Anything else fails the build
# with the offending lines.

set(_allowed_project_includes "app/shell/design/" "app/services/" "core/" "shared/" "platform/")
get_filename_component(_repo "${DESIGN_DIR}/../../.." ABSOLUTE)

# The first folders of this repository's paths, which tell its own includes
# from those of Qt, the standard library and the test frameworks.
file(GLOB _top_entries LIST_DIRECTORIES true RELATIVE "${_repo}" "${_repo}/*")
set(_project_roots)
foreach(_entry IN LISTS _top_entries)
  if(IS_DIRECTORY "${_repo}/${_entry}" AND NOT _entry MATCHES "^(\\.|build$)")
    list(APPEND _project_roots "${_entry}")
  endif()
endforeach()

set(_refusals "")
macro(_refuse file why text)
  file(RELATIVE_PATH _shown "${_repo}" "${file}")
  string(STRIP "${text}" _stripped)
  string(APPEND _refusals "\n  ${_shown}: ${why}: ${_stripped}")
endmacro()

function(_is_allowed_include path out)
  set(_ok TRUE)
  if(path MATCHES "(^|/)\\.\\.(/|$)")
    set(_ok FALSE)
  elseif(path MATCHES "^([^/]+)/")
    list(FIND _project_roots "${CMAKE_MATCH_1}" _root_index)
    if(_root_index GREATER -1)
      set(_ok FALSE)
      foreach(_prefix IN LISTS _allowed_project_includes)
        string(FIND "${path}" "${_prefix}" _at)
        if(_at EQUAL 0)
          set(_ok TRUE)
        endif()
      endforeach()
    endif()
  endif()
  set(${out} ${_ok} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files LIST_DIRECTORIES false
  "${DESIGN_DIR}/*.cpp" "${DESIGN_DIR}/*.hpp" "${DESIGN_DIR}/*.qml" "${DESIGN_DIR}/*.js")
list(SORT _files)
foreach(_file IN LISTS _files)
  # Only the lines that can reach another module, which keeps code with
  # brackets or semicolons out of CMake's list handling.
  file(STRINGS "${_file}" _lines
       REGEX "^[ \t]*(#[ \t]*include|import)[ \t]|Q_IMPORT_QML_PLUGIN|/qt/qml/Brackenfold/")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      _is_allowed_include("${CMAKE_MATCH_1}" _ok)
      if(NOT _ok)
        _refuse("${_file}" "includes from outside the design system's layers" "${_line}")
      endif()
    elseif(_line MATCHES "^[ \t]*import[ \t]+\"([^\"]*)\"")
      if(CMAKE_MATCH_1 MATCHES "(^|/)\\.\\.(/|$)|:")
        _refuse("${_file}" "imports a file outside the design system" "${_line}")
      endif()
    elseif(_line MATCHES "^[ \t]*import[ \t]+([A-Za-z_][A-Za-z0-9_.]*)")
      if(NOT CMAKE_MATCH_1 MATCHES "^(Qt[A-Za-z0-9_.]*|Brackenfold\\.Design(\\.[A-Za-z0-9_.]+)?)$")
        _refuse("${_file}" "imports a module above the design system" "${_line}")
      endif()
    endif()
    # Modules reached without an import: by plugin or by resource path.
    if(_line MATCHES "Q_IMPORT_QML_PLUGIN\\([ \t]*Brackenfold_([A-Za-z0-9_]+)"
       AND NOT CMAKE_MATCH_1 MATCHES "^Design(_[A-Za-z0-9]+)*Plugin$")
      _refuse("${_file}" "loads a module above the design system" "${_line}")
    endif()
    if(_line MATCHES "/qt/qml/Brackenfold/([A-Za-z0-9_]+)" AND NOT CMAKE_MATCH_1 STREQUAL "Design")
      _refuse("${_file}" "loads a module above the design system" "${_line}")
    endif()
  endforeach()
endforeach()

if(NOT _refusals STREQUAL "")
  message(FATAL_ERROR "The design system must not reach the screens or what composes them:${_refusals}")
endif()
file(TOUCH "${STAMP}")
