# The Windows DLL: zorvikdcmp.dll with the exports of src/api/zorvikdcmp.def
# (undecorated names at fixed ordinals, nothing else), DllMain for the
# library's attach and detach, and an import library made from a decorated
# copy of the export list so that C programs calling the stdcall prototypes
# of dcmp.h link against the undecorated exports.
set(ZORVIK_DEF ${PROJECT_SOURCE_DIR}/src/api/zorvikdcmp.def)
set(ZORVIK_DECORATED_DEF ${PROJECT_BINARY_DIR}/zorvikdcmp-decorated.def)

# On 32-bit x86 the record-only entry points are stdcall (name@4); the
# header says which ones, so the decorated list cannot drift from it.
file(READ ${ZORVIK_DEF} def_text)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  file(READ ${PROJECT_SOURCE_DIR}/include/zorvik/dcmp.h header_text)
  string(REGEX MATCHALL "DCMP_STDCALL [A-Za-z]+\\(DcmpParamBlock \\*record\\)" stdcall_decls "${header_text}")
  foreach(decl ${stdcall_decls})
    string(REGEX REPLACE "DCMP_STDCALL ([A-Za-z]+)\\(.*" "\\1" name "${decl}")
    string(REGEX REPLACE "([ \t])${name}([ \t]+@)" "\\1${name}@4\\2" def_text "${def_text}")
  endforeach()
endif()
file(WRITE ${ZORVIK_DECORATED_DEF} "${def_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZORVIK_DEF} ${PROJECT_SOURCE_DIR}/include/zorvik/dcmp.h)

target_sources(zorvikdcmp PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/dllmain_win.cpp)
target_include_directories(zorvikdcmp PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(zorvikdcmp PRIVATE ZORVIK_BUILDING_LIBRARY)
target_compile_options(zorvikdcmp PRIVATE ${ZORVIK_WARNINGS})
# --kill-at drops the @N from the names the .def gives the linker.
target_link_options(zorvikdcmp PRIVATE -Wl,--kill-at ${ZORVIK_DECORATED_DEF})
target_link_libraries(zorvik_objects PUBLIC winmm)
target_link_libraries(zorvikdcmp_static PUBLIC winmm)
set_target_properties(zorvikdcmp PROPERTIES PREFIX "" LINK_DEPENDS ${ZORVIK_DECORATED_DEF})

# The linker's own import library would name the killed symbols; replace it.
find_program(ZORVIK_DLLTOOL NAMES ${ZORVIK_MINGW_TRIPLET}-dlltool dlltool REQUIRED)
add_custom_command(TARGET zorvikdcmp POST_BUILD
  COMMAND ${ZORVIK_DLLTOOL} --kill-at --input-def ${ZORVIK_DECORATED_DEF}
          --dllname $<TARGET_FILE_NAME:zorvikdcmp> --output-lib $<TARGET_LINKER_FILE:zorvikdcmp>
  COMMENT "Import library of zorvikdcmp.dll from the decorated export list")

set_target_properties(zorvikenc PROPERTIES PREFIX "")

# The encode command is also built on its own for the encoder's tests.
if(TARGET zorvik_encode_command)
  target_sources(zorvik_encode_command PRIVATE ${PROJECT_SOURCE_DIR}/tools/zorvik/file_replace_win.cpp)
endif()

# The DLL test loads the DLL itself.
if(TARGET test_api)
  target_compile_definitions(test_api PRIVATE ZORVIK_DLL_PATH="$<TARGET_FILE:zorvikdcmp>")
  add_dependencies(test_api zorvikdcmp)
endif()

# tests/tool drive the tool through POSIX processes, sox and a shell; a
# Windows build checks the tool under Wine from .ci/windows instead.
if(ZORVIK_BUILD_TESTS)
  message(STATUS "tests/tool skipped on Windows: POSIX processes, sox and a shell (see .ci/windows)")
endif()
