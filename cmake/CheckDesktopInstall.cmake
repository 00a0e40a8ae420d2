# cmake -DROOT=<source dir> -DBUILD=<build dir> -DPREFIX=<scratch dir>
#       -DVALIDATE=<desktop-file-validate> -P CheckDesktopInstall.cmake
# Installs the build into a scratch prefix and checks that it lands like a
# desktop program: the executable, a menu entry the validator accepts, named
# by the window's application id and grouping its windows, and the icon.
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate was not found; scripts/install-deps.sh installs it")
endif()

# The id the window sets, read where the window takes it from.
file(STRINGS "${ROOT}/frontend/controller/shell.hpp" id_line REGEX "kApplicationId = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" _ "${id_line}")
set(id "${CMAKE_MATCH_1}")
if(NOT id)
  message(FATAL_ERROR "no kApplicationId in frontend/controller/shell.hpp")
endif()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

set(exe "${PREFIX}/bin/korvel-launcher")
set(entry "${PREFIX}/share/applications/${id}.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/${id}.svg")
foreach(f "${exe}" "${entry}" "${icon}")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# It starts (its libraries resolve) and, with no display, stops at once.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                        --unset=QT_QPA_PLATFORM "KORVEL_LAUNCHER_DATA_DIR=${PREFIX}/data" "${exe}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 1 OR NOT out MATCHES "Korvel Launcher .* starting" OR NOT out MATCHES "no display")
  message(FATAL_ERROR "the installed executable did not start as the launcher (${rc}): ${out}")
endif()

execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR out MATCHES "(error|warning):")
  message(FATAL_ERROR "desktop-file-validate rejects ${entry}:\n${out}")
endif()

# Exact lines of the main group (the ones before any other group).
file(READ "${entry}" text)
string(REGEX REPLACE "\n\\[[^\n]*\\].*$" "" main "${text}")
foreach(want "Name=Korvel Launcher" "Exec=korvel-launcher" "Icon=${id}" "Categories=Game;"
        "StartupWMClass=${id}" "Type=Application")
  string(FIND "\n${main}\n" "\n${want}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${entry} lacks the line \"${want}\":\n${text}")
  endif()
endforeach()

file(READ "${icon}" svg LIMIT 4096)
if(NOT svg MATCHES "<svg[^>]*xmlns=\"http://www.w3.org/2000/svg\"")
  message(FATAL_ERROR "${icon} is not an SVG document")
endif()
file(REMOVE_RECURSE "${PREFIX}")
