# cmake -DBUILD=... -DSOURCE=... -DWORK=... -P install_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
if(EXE)
  # Windows: everything in one folder, as the zip has it.
  set(bin .)
  set(files varnock.exe varnock1.exe README.md README-Windows.txt LICENSE)
else()
  set(bin bin)
  set(files bin/varnock bin/varnock1 share/man/man1/varnock.1.gz share/man/man1/varnock1.1.gz
    share/doc/varnock/README.md share/doc/varnock/LICENSE share/doc/varnock/copyright
    share/doc/varnock/changelog.gz)
endif()
foreach(f ${files})
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

file(COPY ${SOURCE}/examples/hello.obj DESTINATION ${WORK})
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
execute_process(COMMAND ${EMULATOR} ${WORK}/prefix/${bin}/varnock1${EXE} ${WORK}/hello
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed varnock1 failed: ${rc} ${out} ${err}")
endif()
# The example holds its text at address 0020: 32 zero bytes, then the text.
file(SIZE ${WORK}/hello.bin size)
file(READ ${WORK}/hello.bin zeros LIMIT 32 HEX)
file(READ ${WORK}/hello.bin text OFFSET 32)
if(NOT size EQUAL 86 OR NOT zeros STREQUAL "0000000000000000000000000000000000000000000000000000000000000000"
    OR NOT text STREQUAL "Hello from varnock: this image was an Intel HEX file.\n")
  message(FATAL_ERROR "wrong image: ${size} bytes, ${zeros}, '${text}'")
endif()
