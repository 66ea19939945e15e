# Release packages, one for each build, made by its "package" target:
#   the Linux build   varno_1.0_amd64.deb  (the program, varno.1, README, the sample)
#   the Windows build VARNO-1.0-WIN64.zip  (varno.exe, README.TXT, SAMPLE.ANS)
#   the DOS build     VARNO10.zip          (VARNO.EXE, VARNO.DOC, FILE_ID.DIZ, SAMPLE.ANS)
#                     and VARNO.ZIP, the FreeDOS package, beside it
# Every manual is varno.1 rendered for its system (release/manuals.py). The
# sample is SAMPLE.ANS everywhere, so that no *.txt of the user's takes it in.
# tests/package_test.py unpacks each and runs what it holds.
set(release ${CMAKE_CURRENT_SOURCE_DIR}/release)
set(staged ${CMAKE_CURRENT_BINARY_DIR}/release)
file(MAKE_DIRECTORY ${staged})
if(VARNO_DOS16 OR WIN32)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)  # to write the text files
endif()

set(CPACK_PACKAGE_NAME varno)
set(CPACK_PACKAGE_VENDOR "the Varno developers")
set(CPACK_PACKAGE_CONTACT "Varno developers <varno@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a script answer file into a mail-merge data file")
set(CPACK_STRIP_FILES ON)

if(VARNO_DOS16)
  # A file area's archive: 8.3 names at its root, the manual as text a DOS
  # screen shows, and the description that the board's file lists take.
  add_custom_command(
    OUTPUT ${staged}/VARNO.DOC ${staged}/FILE_ID.DIZ
    COMMAND ${Python3_EXECUTABLE} ${release}/manuals.py dos ${CMAKE_CURRENT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/VARNO.EXE ${staged}
    DEPENDS ${release}/manuals.py ${release}/FILE_ID.DIZ ${CMAKE_CURRENT_SOURCE_DIR}/varno.1
            ${CMAKE_CURRENT_BINARY_DIR}/VARNO.EXE varno_exe)
  add_custom_command(
    OUTPUT ${staged}/SAMPLE.ANS ${staged}/VARNO.EXE
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/samples/answers.txt ${staged}/SAMPLE.ANS
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/VARNO.EXE ${staged}/VARNO.EXE
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/samples/answers.txt ${CMAKE_CURRENT_BINARY_DIR}/VARNO.EXE varno_exe)
  # The FreeDOS package, beside the archive that the package target makes.
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/VARNO.ZIP
    COMMAND ${Python3_EXECUTABLE} ${release}/freedos.py ${CMAKE_CURRENT_SOURCE_DIR} ${staged} ${PROJECT_VERSION}
            ${CMAKE_CURRENT_BINARY_DIR}/VARNO.ZIP
    DEPENDS ${release}/freedos.py ${release}/changelog ${staged}/VARNO.EXE ${staged}/VARNO.DOC ${staged}/SAMPLE.ANS)
  add_custom_target(dos_files ALL DEPENDS ${staged}/VARNO.DOC ${staged}/FILE_ID.DIZ ${staged}/SAMPLE.ANS
                                          ${CMAKE_CURRENT_BINARY_DIR}/VARNO.ZIP)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VARNO.EXE ${staged}/VARNO.DOC ${staged}/FILE_ID.DIZ
                ${staged}/SAMPLE.ANS DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME VARNO10)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES OFF)  # not an ELF file
elseif(WIN32)
  add_custom_command(
    OUTPUT ${staged}/README.TXT
    COMMAND ${Python3_EXECUTABLE} ${release}/manuals.py win ${CMAKE_CURRENT_SOURCE_DIR} ${staged}
    DEPENDS ${release}/manuals.py ${CMAKE_CURRENT_SOURCE_DIR}/varno.1)
  add_custom_target(readme_txt ALL DEPENDS ${staged}/README.TXT)
  install(TARGETS varno RUNTIME DESTINATION .)
  install(FILES ${staged}/README.TXT DESTINATION .)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/samples/answers.txt DESTINATION . RENAME SAMPLE.ANS)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME VARNO-${PROJECT_VERSION}-WIN64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # Debian's layout: the page compressed, the README, copyright and
  # changelog under doc/varno, the sample among its examples.
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/varno)
  install(TARGETS varno RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_custom_command(
    OUTPUT ${staged}/varno.1.gz ${staged}/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/varno.1 > ${staged}/varno.1.gz
    COMMAND gzip -9n -c ${release}/changelog > ${staged}/changelog.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/varno.1 ${release}/changelog)
  add_custom_target(compressed_docs ALL DEPENDS ${staged}/varno.1.gz ${staged}/changelog.gz)
  install(FILES ${staged}/varno.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${release}/copyright ${staged}/changelog.gz DESTINATION ${doc})
  install(FILES samples/answers.txt DESTINATION ${doc}/examples RENAME SAMPLE.ANS)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Varno reads the answer file in which a bulletin-board system records what
callers answered to a script, and writes one line of double-quoted,
comma-joined fields for each entry: the caller's name, date and time and
every answer, ready for a word processor's mail merge or a spreadsheet.")
endif()
include(CPack)
