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
# Run beside it so that its member names carry no build path.
find_program(ZORVIK_DLLTOOL NAMES ${ZORVIK_MINGW_TRIPLET}-dlltool dlltool REQUIRED)
add_custom_command(TARGET zorvikdcmp POST_BUILD
  COMMAND ${ZORVIK_DLLTOOL} --kill-at --input-def ${ZORVIK_DECORATED_DEF}
          --dllname $<TARGET_FILE_NAME:zorvikdcmp> --output-lib $<TARGET_LINKER_FILE_NAME:zorvikdcmp>
  WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:zorvikdcmp>
  COMMENT "Import library of zorvikdcmp.dll from the decorated export list")

set_target_properties(zorvikenc PROPERTIES PREFIX "")

# The encoder's export list, from its header: every function is cdecl, so
# the names are undecorated on both architectures.
file(READ ${PROJECT_SOURCE_DIR}/include/zorvik/enc.h enc_header_text)
string(REGEX MATCHALL "ZENC_EXPORT [^;(]*[ *](zenc[A-Za-z]+)\\(" enc_decls "${enc_header_text}")
set(ZORVIK_ENC_DEF ${PROJECT_BINARY_DIR}/zorvikenc.def)
set(enc_def_text "LIBRARY zorvikenc\nEXPORTS\n")
foreach(decl ${enc_decls})
  string(REGEX REPLACE ".*[ *](zenc[A-Za-z]+)\\($" "\\1" name "${decl}")
  string(APPEND enc_def_text "    ${name}\n")
endforeach()
file(WRITE ${ZORVIK_ENC_DEF} "${enc_def_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/zorvik/enc.h)

# Import libraries for Microsoft's linker (zorvikdcmp.lib, zorvikenc.lib),
# beside the DLLs: LLVM's dlltool marks their members safe for /safeseh,
# which the GNU import libraries are not, so link.exe and lld-link take them
# with their defaults. -k imports the decorated stdcall names by their plain
# export names.
find_program(ZORVIK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZORVIK_LIB_MACHINE i386)
else()
  set(ZORVIK_LIB_MACHINE i386:x86-64)
endif()
set(ZORVIK_MSVC_LIBS ${PROJECT_BINARY_DIR}/zorvikdcmp.lib ${PROJECT_BINARY_DIR}/encoder/zorvikenc.lib)
add_custom_command(OUTPUT ${ZORVIK_MSVC_LIBS}
  COMMAND ${ZORVIK_LLVM_DLLTOOL} -m ${ZORVIK_LIB_MACHINE} -k -d ${ZORVIK_DECORATED_DEF} -D zorvikdcmp.dll
          -l zorvikdcmp.lib
  COMMAND ${ZORVIK_LLVM_DLLTOOL} -m ${ZORVIK_LIB_MACHINE} -d ${ZORVIK_ENC_DEF} -D zorvikenc.dll
          -l encoder/zorvikenc.lib
  DEPENDS ${ZORVIK_DECORATED_DEF} ${ZORVIK_ENC_DEF}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "MSVC-style import libraries zorvikdcmp.lib and zorvikenc.lib")
add_custom_target(zorvik_msvc_import_libs ALL DEPENDS ${ZORVIK_MSVC_LIBS})

# 32-bit: both DLLs need SSE2 and refuse to load without it, checked by an
# entry point of their own before the C runtime starts (and built without
# SSE itself). 64-bit processors all have it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZORVIK_SSE2_ENTRY ${PROJECT_SOURCE_DIR}/src/platform/sse2_entry_win.c)
  set_source_files_properties(${ZORVIK_SSE2_ENTRY} PROPERTIES COMPILE_OPTIONS "-mno-sse;-mfpmath=387")
  foreach(dll zorvikdcmp zorvikenc)
    target_sources(${dll} PRIVATE ${ZORVIK_SSE2_ENTRY})
    target_link_options(${dll} PRIVATE -Wl,--entry,_zorvikDllEntry@12)
  endforeach()
endif()

# The encode command is also built on its own for the encoder's tests.
if(TARGET zorvik_encode_command)
  target_sources(zorvik_encode_command PRIVATE ${PROJECT_SOURCE_DIR}/tools/zorvik/file_replace_win.cpp
                 ${PROJECT_SOURCE_DIR}/tools/zorvik/file_names_win.cpp)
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

# The allocator's file names (__FILE__) relative to the source tree: the
# shipped binaries carry no path of the machine that built them.
foreach(objects zorvik_objects zorvikenc_objects)
  if(TARGET ${objects})
    target_compile_options(${objects} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  endif()
endforeach()
