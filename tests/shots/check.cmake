# Runs bexmoor-shots without a display (DISPLAY=none: unset, JUCE would try ":0.0", which may
# be the X server of a window test running beside this one) into a fresh folder and checks that every
# picture it lists exists and is a PNG.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY DISPLAY=none "${SHOTS}" "${OUT}"
                RESULT_VARIABLE result OUTPUT_VARIABLE listed ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bexmoor-shots failed (${result}): ${errors}")
endif()

string(REGEX MATCHALL "[^\n]+\\.png" files "${listed}")
list(LENGTH files count)
if(count LESS 30)
  message(FATAL_ERROR "bexmoor-shots listed only ${count} pictures:\n${listed}")
endif()

foreach(f IN LISTS files)
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "missing picture ${f}")
  endif()
  file(READ "${f}" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "not a PNG: ${f}")
  endif()
endforeach()
message(STATUS "${count} pictures")
