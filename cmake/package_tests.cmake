# The release package of this build (cmake/package.cmake), made as its
# package target makes it and then unpacked and run by
# tests/package_test.py: the Debian package on Linux, the zip under wine,
# VARNO10.zip in DOSBox. The package is made once, by the test that the
# others need; the Debian package is tested in the release build, as it
# goes out.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
  message(NOTICE "The package tests are left out: they need python3")
  return()
endif()
if(VARNO_DOS16)
  set(package_kind dos)
  set(package_file VARNO10.zip)
  set(package_labels package dosbox)
elseif(WIN32)
  set(package_kind win)
  set(package_file VARNO-*-WIN64.zip)
  set(package_labels package)
  set(package_more ${CMAKE_BINARY_DIR}/wine)  # the build's wine prefix
elseif(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT VARNO_SANITIZE)
  set(package_kind deb)
  set(package_file varno_*_*.deb)
  set(package_labels package)
else()
  return()  # the package goes out of the release build alone
endif()

# cpack itself, not the package target: a test builds nothing, which would
# replace the programs under the tests that run beside it.
varno_test(Package.IsMade LABELS package TIMEOUT 300
           COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
           PROPERTIES FIXTURES_SETUP release_package WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
# The package's name has the version (and on Linux the architecture) in it.
varno_test(Package.UnpacksAndRuns LABELS ${package_labels} TIMEOUT 600
           COMMAND sh -c "k=$1 s=$2; shift 2; exec \"$0\" \"${PROJECT_SOURCE_DIR}/tests/package_test.py\" \"$k\" \"${CMAKE_BINARY_DIR}\"/${package_file} \"$s\" \"$@\""
                   ${Python3_EXECUTABLE} ${package_kind} ${PROJECT_SOURCE_DIR} ${package_more}
           PROPERTIES FIXTURES_REQUIRED release_package)
