# Fails unless the Windows executable EXE imports only DLLs that every Windows installation has.
# A bare machine has no MinGW runtime, so libstdc++-6.dll, libgcc_s_seh-1.dll or
# libwinpthread-1.dll in the import table would stop the program from starting there. Beside the C
# runtime and KERNEL32, the system DLLs that a static libcrypto may call are allowed.
# Usage: cmake -DOBJDUMP=<objdump> -DEXE=<program.exe> -P check_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" entries "${listing}")
if(NOT entries)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
set(dlls)
set(foreign)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^DLL Name: " "" dll "${entry}")
  list(APPEND dlls "${dll}")
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES
     "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|advapi32|crypt32|ws2_32|user32|bcrypt)\\.dll$")
    list(APPEND foreign "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${EXE} imports DLLs that are not part of Windows: ${foreign}")
endif()
message(STATUS "${EXE} imports only system DLLs: ${dlls}")
