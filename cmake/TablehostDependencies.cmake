# Every third-party dependency, found once for the whole tree. All of them are
# Debian packages installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(X11 REQUIRED)
find_package(OpenGL REQUIRED)

pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(th_rapidjson INTERFACE)
target_include_directories(th_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

# The Lua VM and the Lua C modules are linked statically into the host.
set(_th_multiarch_lib /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
find_library(LUA51_STATIC NAMES liblua5.1.a REQUIRED)
add_library(th_lua INTERFACE)
target_include_directories(th_lua SYSTEM INTERFACE ${LUA51_INCLUDE_DIRS})
target_link_libraries(th_lua INTERFACE ${LUA51_STATIC} ${CMAKE_DL_LIBS} m)

find_library(TOLUAPP_STATIC NAMES libtolua++5.1.a tolua++5.1 REQUIRED)
find_path(TOLUAPP_INCLUDE_DIR tolua++.h REQUIRED)
add_library(th_toluapp INTERFACE)
target_include_directories(th_toluapp SYSTEM INTERFACE ${TOLUAPP_INCLUDE_DIR})
target_link_libraries(th_toluapp INTERFACE ${TOLUAPP_STATIC} th_lua)

foreach(mod cjson zlib filesystem)
  find_library(LUA51_${mod}_STATIC NAMES liblua5.1-${mod}.a REQUIRED)
endforeach()
find_library(LUA51_socket_STATIC NAMES liblua5.1-socket.a REQUIRED)
find_library(LUA51_mime_STATIC NAMES liblua5.1-mime.a REQUIRED)
