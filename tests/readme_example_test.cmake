# The README shows tests/consumer/inspect_image.cpp as the example of using the library: it must
# be that file, word for word, so the example shown is the one the install test builds and runs.
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(FIND "${readme}" "```cpp\n${example}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show ${EXAMPLE} as it stands")
endif()
