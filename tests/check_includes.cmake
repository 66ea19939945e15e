# The program's own code and the runtime include the C++ standard library,
# each other, the DOS-services interface and DOS's name rules, and nothing
# of any host.
# Run as: cmake -DSOURCE_DIR=... -P check_includes.cmake
file(GLOB_RECURSE files ${SOURCE_DIR}/front/* ${SOURCE_DIR}/convert/* ${SOURCE_DIR}/runtime/*)
set(bad "")
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^#include")
  foreach(line ${includes})
    if(line MATCHES "^#include <([^>]*)>")
      set(header ${CMAKE_MATCH_1})
      # A C or host header: <unistd.h>, <sys/stat.h>, <windows.h>. A scan
      # kernel of a processor may take the compiler's own intrinsics.
      if(header MATCHES "[./]" AND NOT (file MATCHES "/runtime/scan/" AND header MATCHES "^[a-z]*intrin\\.h$"))
        list(APPEND bad "${file}: ${line}")
      endif()
    elseif(line MATCHES "^#include \"([^\"]*)\"")
      set(header ${CMAKE_MATCH_1})
      if(NOT header MATCHES "^(front|convert|runtime)/" AND NOT header MATCHES "^dos/(dos|names)\\.hpp$")
        list(APPEND bad "${file}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "host headers in portable code:\n${text}")
endif()
