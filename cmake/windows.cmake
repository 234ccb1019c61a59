# Third-party code of the Windows builds, all from Debian's sources:
# - SQLite: the amalgamation made from Debian's source package of sqlite3
#   (scripts/sqlite-amalgamation.sh), once per build tree, kept in
#   <build>/sqlite;
# - GNU libmicrohttpd, the checker library's HTTP: Debian's source package
#   of libmicrohttpd, unpacked once per build tree in
#   <build>/microhttpd/source (scripts/debian-source.sh), built as a static
#   library by its own configure and make (scripts/microhttpd-mingw.sh);
# - GoogleTest: Debian's googletest package, /usr/src/googletest.

set(SPR_SQLITE_DIR ${CMAKE_BINARY_DIR}/sqlite)
if(NOT EXISTS ${SPR_SQLITE_DIR}/sqlite3.c)
  message(STATUS "Making the SQLite amalgamation in ${SPR_SQLITE_DIR}")
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/sqlite-amalgamation.sh
            ${SPR_SQLITE_DIR}
    RESULT_VARIABLE sqlite_result)
  if(NOT sqlite_result EQUAL 0)
    message(FATAL_ERROR "scripts/sqlite-amalgamation.sh failed")
  endif()
endif()
add_library(spr_sqlite3 STATIC ${SPR_SQLITE_DIR}/sqlite3.c)
target_include_directories(spr_sqlite3 SYSTEM PUBLIC ${SPR_SQLITE_DIR})
target_compile_definitions(spr_sqlite3 PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DEFAULT_FOREIGN_KEYS=0)
target_compile_options(spr_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS spr_sqlite3)

# libmicrohttpd: its source is unpacked here, as it gives the header; its
# configure and make run in the build, beside our own compiles, and leave
# <build>/microhttpd/libmicrohttpd.a, linked into spr_lan.dll (no DLL of
# its own to ship). Plain HTTP only: no GnuTLS.
set(SPR_MHD_DIR ${CMAKE_BINARY_DIR}/microhttpd)
set(SPR_MHD_SOURCE_DIR ${SPR_MHD_DIR}/source)
if(NOT EXISTS ${SPR_MHD_SOURCE_DIR}/src/include/microhttpd.h)
  message(STATUS "Unpacking libmicrohttpd's source in ${SPR_MHD_SOURCE_DIR}")
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/debian-source.sh libmicrohttpd
            ${SPR_MHD_SOURCE_DIR}
    RESULT_VARIABLE mhd_result)
  if(NOT mhd_result EQUAL 0)
    message(FATAL_ERROR "scripts/debian-source.sh libmicrohttpd failed")
  endif()
endif()
# The compiler's own target triple is configure's --host.
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
  OUTPUT_VARIABLE SPR_MHD_HOST OUTPUT_STRIP_TRAILING_WHITESPACE)
set(SPR_MHD_LIBRARY ${SPR_MHD_DIR}/libmicrohttpd.a)
add_custom_command(OUTPUT ${SPR_MHD_LIBRARY}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/microhttpd-mingw.sh
          ${SPR_MHD_SOURCE_DIR} ${SPR_MHD_DIR}/build ${SPR_MHD_HOST}
          ${CMAKE_C_COMPILER} ${SPR_MHD_LIBRARY}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/microhttpd-mingw.sh
  COMMENT "Building libmicrohttpd for ${SPR_MHD_HOST}")
add_custom_target(spr_microhttpd_build DEPENDS ${SPR_MHD_LIBRARY})
add_library(spr_microhttpd STATIC IMPORTED GLOBAL)
# An imported target's include directories are SYSTEM to its users. The
# header declares the functions plain extern unless MHD_W32DLL is set.
set_target_properties(spr_microhttpd PROPERTIES
  IMPORTED_LOCATION ${SPR_MHD_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SPR_MHD_SOURCE_DIR}/src/include
  INTERFACE_COMPILE_DEFINITIONS MHD_W32LIB
  INTERFACE_LINK_LIBRARIES ws2_32)
add_dependencies(spr_microhttpd spr_microhttpd_build)
add_library(Spr::MicroHttpd ALIAS spr_microhttpd)

if(BUILD_TESTING)
  set(SPR_GOOGLETEST_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian package googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${SPR_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest
    EXCLUDE_FROM_ALL)
  # GoogleTest's own CMake files name its targets GTest::gtest, ... already.
endif()

# The Windows API's A functions take the texts as they are: every text of
# the service is single-byte.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0600)

# The Windows version every program and library states in its PE header:
# Vista (6.0), the first with GetTickCount64, CancelIoEx, WSAPoll and
# inet_pton, which they import. The linker's default, 4.0, would let them
# be started on a Windows where they cannot load.
add_link_options(
  LINKER:--major-os-version,6 LINKER:--minor-os-version,0
  LINKER:--major-subsystem-version,6 LINKER:--minor-subsystem-version,0)

# Version information of the shipped files: the project's version.
enable_language(RC)
if(PROJECT_VERSION)
  set(SPR_VERSION ${PROJECT_VERSION})
else()
  set(SPR_VERSION 1.0.0)
endif()

# Gives TARGET (a program or library) a VERSIONINFO resource with the
# project's version and DESCRIPTION. The resource is compiled in a target
# of its own, without the C++ warning options windres does not take.
function(spr_windows_file_info target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(SPR_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(SPR_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
  set(SPR_FILE_INTERNAL_NAME ${target})
  set(SPR_FILE_NAME ${target}${suffix})
  set(SPR_FILE_DESCRIPTION ${description})
  string(REGEX MATCHALL "[0-9]+" parts "${SPR_VERSION}")
  list(APPEND parts 0 0 0 0)
  list(SUBLIST parts 0 4 parts)
  string(JOIN "," SPR_FILE_VERSION_COMMAS ${parts})
  set(rc ${CMAKE_BINARY_DIR}/version_info/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version_info.rc.in
    ${rc} @ONLY)
  add_library(${target}_version_info OBJECT ${rc})
  set_property(TARGET ${target}_version_info PROPERTY COMPILE_OPTIONS "")
  target_sources(${target} PRIVATE
    $<TARGET_OBJECTS:${target}_version_info>)
endfunction()

# Gives TARGET the message table of packaging/windows/event_messages.mc,
# the Event Log's message file of the service's source: without one the
# Event Viewer shows every entry under "The description ... cannot be
# found".
function(spr_windows_event_messages target)
  string(REGEX REPLACE "windres$" "windmc" windmc "${CMAKE_RC_COMPILER}")
  set(dir ${CMAKE_BINARY_DIR}/event_messages)
  set(mc ${CMAKE_SOURCE_DIR}/packaging/windows/event_messages.mc)
  add_custom_command(OUTPUT ${dir}/event_messages.rc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${windmc} -r ${dir} -h ${dir} ${mc}
    DEPENDS ${mc}
    COMMENT "Compiling the Event Log's message table")
  add_library(${target}_event_messages OBJECT ${dir}/event_messages.rc)
  set_property(TARGET ${target}_event_messages PROPERTY COMPILE_OPTIONS "")
  target_include_directories(${target}_event_messages PRIVATE ${dir})
  target_sources(${target} PRIVATE
    $<TARGET_OBJECTS:${target}_event_messages>)
endfunction()
