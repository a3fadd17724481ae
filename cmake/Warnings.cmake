# Our own code compiles clean with warnings on. JUCE's headers are left as they are.
function(bexmoor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
