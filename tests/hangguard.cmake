include_guard(GLOBAL)
# hv_add_guarded_test(NAME TIMEOUT COMMAND...): a ctest entry with a timeout sized for a
# hang, not a budget: the suites' times follow the machine's load. COMMAND runs under
# tests/hang-guard.sh with a deadline 90 s inside the timeout, so that a suite that hangs
# names the test that hung and prints its threads' stacks before it is ended. A Windows
# program runs under the cross-compiling emulator (Wine); without one (a native Windows
# build) it runs directly, bounded by the timeout alone.
function(hv_add_guarded_test name timeout)
  set(command ${ARGN})
  if(WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${name} COMMAND ${command})
  else()
    if(WIN32)
      list(PREPEND command ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    math(EXPR deadline "${timeout} - 90")
    add_test(NAME ${name} COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/hang-guard.sh ${deadline} ${command})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()
