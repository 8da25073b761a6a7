# Read by ctest when it lists the tests (TEST_INCLUDE_FILES): a QtTest suite
# becomes one test per function and data row, as the built suite lists them
# itself (-datatags), so that its rows run side by side and a failure names
# its row. A row added to the suite is a test at once; nothing is listed by
# hand. The including file sets ROWS_NAME, ROWS_BIN, ROWS_ENV, ROWS_TIMEOUT
# and, where they apply, ROWS_PROCESSORS, ROWS_LOCKS, ROWS_LOCKED (the rows,
# "function:tag", that take the locks; all when empty) and ROWS_LABELS.

# Each property set on its own: the environment is a list itself.
macro(rows_properties test row)
  set_tests_properties("${test}" PROPERTIES ENVIRONMENT "${ROWS_ENV}")
  set_tests_properties("${test}" PROPERTIES TIMEOUT "${ROWS_TIMEOUT}")
  if(ROWS_PROCESSORS)
    set_tests_properties("${test}" PROPERTIES PROCESSORS "${ROWS_PROCESSORS}")
  endif()
  if(ROWS_LOCKS AND (ROWS_LOCKED STREQUAL "" OR "${row}" MATCHES "${ROWS_LOCKED}"))
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK "${ROWS_LOCKS}")
    # Rows that queue for a lock one after another start first.
    set_tests_properties("${test}" PROPERTIES COST 60)
  endif()
  if(ROWS_LABELS)
    set_tests_properties("${test}" PROPERTIES LABELS "${ROWS_LABELS}")
  endif()
endmacro()

set(rows_listed FALSE)
if(EXISTS "${ROWS_BIN}")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  set(ENV{ASAN_OPTIONS} detect_leaks=0)
  execute_process(COMMAND "${ROWS_BIN}" -datatags
    OUTPUT_VARIABLE rows_out RESULT_VARIABLE rows_rc ERROR_QUIET TIMEOUT 60)
  if(rows_rc EQUAL 0)
    # "Class function" or "Class function tag with spaces", one a line.
    string(REPLACE ";" "\\;" rows_out "${rows_out}")
    string(REPLACE "\n" ";" rows_lines "${rows_out}")
    foreach(line IN LISTS rows_lines)
      if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
        continue()
      endif()
      set(fn "${CMAKE_MATCH_1}")
      set(tag "${CMAKE_MATCH_3}")
      if(tag STREQUAL "")
        set(arg "${fn}")
        set(test "${ROWS_NAME}:${fn}")
      else()
        set(arg "${fn}:${tag}")
        string(REGEX REPLACE "[^A-Za-z0-9_.-]+" "_" short "${tag}")
        set(test "${ROWS_NAME}:${fn}:${short}")
      endif()
      add_test("${test}" "${ROWS_BIN}" "${arg}")
      rows_properties("${test}" "${arg}")
      set(rows_listed TRUE)
    endforeach()
  endif()
endif()
# Not built, or it could not list its rows: the suite as one test, which
# says why.
if(NOT rows_listed)
  add_test("${ROWS_NAME}" "${ROWS_BIN}")
  rows_properties("${ROWS_NAME}" "")
endif()
