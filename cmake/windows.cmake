# Third-party code of the Windows builds, both from Debian's sources:
# - SQLite: the amalgamation made from Debian's source package of sqlite3
#   (scripts/sqlite-amalgamation.sh), once per build tree, kept in
#   <build>/sqlite;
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
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
