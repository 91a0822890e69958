# The README shows tests/consumer's files as the example of using the library: each must be that
# file, word for word, so the example shown is the one the install test builds and runs.
# Run with cmake -P and README, and EXAMPLES: a list of <fence language>=<file>.
foreach(example IN LISTS EXAMPLES)
  string(REGEX REPLACE "=.*" "" language "${example}")
  string(REGEX REPLACE "^[^=]*=" "" path "${example}")
  file(READ ${README} readme)
  file(READ ${path} text)
  string(FIND "${readme}" "```${language}\n${text}```" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README} does not show ${path} as it stands")
  endif()
endforeach()
