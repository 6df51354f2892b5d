# Fails when the program named by BINARY needs a Qt library: cindervale-words is plain C++ and
# must run, and build, where Qt is absent. Reads the ELF's NEEDED entries (every library of ours
# is static, so a Qt one would be named there).
#   cmake -DREADELF=readelf -DBINARY=path/to/cindervale-words -P check-no-qt.cmake
execute_process(COMMAND ${READELF} -d ${BINARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
    message(FATAL_ERROR "could not read the libraries ${BINARY} needs (${READELF}: ${status})")
endif()
string(REGEX MATCHALL "\\[libQt[^]]*\\]" qt "${dynamic}")
if(qt)
    message(FATAL_ERROR "${BINARY} links Qt: ${qt}")
endif()
