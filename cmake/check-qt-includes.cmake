# Fails when a C++ file in DIR includes a header of a Qt module named in MODULES (a
# semicolon-separated list such as "QtWidgets;QtGui"). A plain include such as <QWidget> already
# fails to compile where the module is not linked; this catches the qualified form
# <QtWidgets/QWidget>, which Qt's shared include folder would otherwise let through.
#   cmake -DDIR=results -DMODULES="QtWidgets;QtGui" -P check-qt-includes.cmake
file(GLOB_RECURSE sources "${DIR}/*.h" "${DIR}/*.cpp" "${DIR}/*.inc")
if(NOT sources)
    message(FATAL_ERROR "no C++ files in ${DIR}")
endif()
list(JOIN MODULES "|" modules)
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${modules})/")
    foreach(line IN LISTS lines)
        list(APPEND found "${source}: ${line}")
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n" found)
    message(FATAL_ERROR "headers of ${MODULES} included:\n${found}")
endif()
