// The installed tree: headers, libraries, pkg-config file and CMake package
// are enough to build and run the C example.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "run_process.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Single quotes stop the shell from splitting or expanding the text. The text itself must not hold
// a single quote, which would end the quoting early.
std::string quote(const std::string& s) { return "'" + s + "'"; }

TEST(ToolInstall, ExampleBuildsAgainstTheInstalledTree) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const std::string lib = prefix + "/" + ZORVIK_INSTALL_LIBDIR;
    // cmake --install copies what the build tree already holds and compiles nothing, so the
    // libraries, the tool and the manual page must be built before this test runs.
    const ProcessResult install = runShell(std::string(ZORVIK_CMAKE_COMMAND) + " --install " +
                                           quote(ZORVIK_BINARY_DIR) + " --prefix " + quote(prefix));
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    for (const char* file : {"/include/zorvik/dcmp.h", "/include/zorvik/platform.h", "/include/zorvik/enc.h",
                             "/bin/zorvik", "/share/man/man1/zorvik.1"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix + file)) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(lib + "/libzorvikdcmp.so"));
    EXPECT_TRUE(std::filesystem::exists(lib + "/libzorvikdcmp.a"));
    const std::string example = std::string(ZORVIK_SOURCE_DIR) + "/examples/c/decode_file.c";
    const std::string hello = examplePath("synthetic.qel");

    // pkg-config and the C compiler.
    const std::string pc = "PKG_CONFIG_PATH=" + quote(lib + "/pkgconfig") + " pkg-config";
    // The shell replaces $(...) with the flags pkg-config prints and, as it stands unquoted,
    // splits them into separate arguments. With -std=c99 and -Werror, a header that needs more
    // than C99 or causes a warning fails the build. The rpath lets the program find the shared
    // library under the temporary prefix when it runs.
    const ProcessResult viaPkgConfig =
        runShell(std::string(ZORVIK_C_COMPILER) + " " + ZORVIK_C_FLAGS + " -std=c99 -Wall -Wextra -Werror " +
                 quote(example) + " $(" + pc + " --cflags --libs zorvik) " + ZORVIK_EXE_LINKER_FLAGS +
                 " -Wl,-rpath," + quote(lib) + " -o " + quote(dir.file("decode_pc")));
    ASSERT_EQ(viaPkgConfig.exitCode, 0) << viaPkgConfig.err;

    // A CMake project with find_package.
    std::filesystem::create_directory(dir.file("project"));
    // The stream is a temporary that is destroyed at the end of this statement, which writes out
    // and closes the file before cmake reads it. The project enables C alone, so the package must
    // load without a C++ compiler being set up.
    std::ofstream(dir.file("project/CMakeLists.txt"))
        << "cmake_minimum_required(VERSION 3.25)\nproject(user C)\nfind_package(zorvik 0.1 REQUIRED)\n"
        << "add_executable(decode_file " << example << ")\n"
        << "target_link_libraries(decode_file PRIVATE zorvik::zorvikdcmp)\n";
    const std::string cmake = quote(ZORVIK_CMAKE_COMMAND);
    // CMAKE_PREFIX_PATH leads find_package to the temporary prefix. The compiler and flags are the
    // ones used in the pkg-config build above; without them cmake would choose its own.
    const ProcessResult configure = runShell(
        cmake + " -S " + quote(dir.file("project")) + " -B " + quote(dir.file("project/build")) +
        " -DCMAKE_PREFIX_PATH=" + quote(prefix) + " -DCMAKE_C_COMPILER=" + quote(ZORVIK_C_COMPILER) +
        " -DCMAKE_C_FLAGS=" + quote(ZORVIK_C_FLAGS) + " -DCMAKE_EXE_LINKER_FLAGS=" + quote(ZORVIK_EXE_LINKER_FLAGS));
    ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
    const ProcessResult build = runShell(cmake + " --build " + quote(dir.file("project/build")));
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;

    for (const std::string& program : {dir.file("decode_pc"), dir.file("project/build/decode_file")}) {
        SCOPED_TRACE(program);
        // The output is named after the program, decode_pc.wav and decode_file.wav, so the second
        // run cannot pass on the first one's result.
        const std::string out = dir.file(std::filesystem::path(program).filename().string() + ".wav");
        const ProcessResult run = runProcess({program, hello, out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // soxi -s prints the number of samples, here 91 * 180 = 16380, and the comparison is
        // between texts.
        EXPECT_EQ(soxi("-s", out), std::to_string(91 * 180));
        // The output path differs from the one above, so the failing run does not touch the good
        // result.
        const ProcessResult missing = runProcess({program, dir.file("missing.qel"), out + ".x"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;
    }
    // The installed tool runs from its own place.
    EXPECT_EQ(runProcess({prefix + "/bin/zorvik", "--version"}).exitCode, 0);
}

// The dynamic section that readelf -d prints has a NEEDED entry for each shared library the
// program asks the loader for.
std::string needed(const std::string& program) { return runProcess({"/usr/bin/readelf", "-d", program}).out; }

// Decoder and encoder, shared and static, from C and from C++, through
// pkg-config and through CMake; the shared libraries export their own
// functions only, with symbol versions.
TEST(ToolInstall, EveryLinkOfBothLibrariesWorks) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const std::string lib = prefix + "/" + ZORVIK_INSTALL_LIBDIR;
    ASSERT_EQ(runShell(std::string(ZORVIK_CMAKE_COMMAND) + " --install " + quote(ZORVIK_BINARY_DIR) + " --prefix " +
                       quote(prefix))
                  .exitCode,
              0);
    EXPECT_TRUE(std::filesystem::exists(prefix + "/include/zorvik/enc.h"));
    // The name prefixes begin with a space, so they match only where a symbol name starts in a
    // line of nm, not in the middle of a longer name.
    for (const auto& [library, prefixOfNames, version] :
         {std::tuple{"libzorvikdcmp.so", " dcmp", "ZORVIKDCMP_0"}, std::tuple{"libzorvikenc.so", " zenc", "ZORVIKENC_0"}}) {
        SCOPED_TRACE(library);
        // -D with --defined-only lists the symbols the library offers to others and leaves out
        // those it imports, such as malloc.
        const ProcessResult nm = runProcess({"/usr/bin/nm", "-D", "--defined-only", lib + "/" + library});
        ASSERT_EQ(nm.exitCode, 0) << nm.err;
        std::istringstream lines(nm.out);
        int own = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find(prefixOfNames) != std::string::npos) {
                ++own;
            } else {
                // The one other kind of line allowed is the absolute symbol, type A, that the
                // linker adds for the version itself, as in "A ZORVIKDCMP_0".
                EXPECT_NE(line.find(std::string(" A ") + version), std::string::npos) << "leaked: " << line;
            }
        }
        // An empty listing would pass the loop without a single check, so a minimum number of own
        // functions is asked for.
        EXPECT_GT(own, 5);
        const ProcessResult versions = runProcess({"/usr/bin/objdump", "-T", lib + "/" + library});
        // objdump -T prints the version in front of the symbol name. Adding 1 to the pointer drops
        // the leading space of the prefix, which gives "ZORVIKDCMP_0 dcmp" as the text to find.
        EXPECT_NE(versions.out.find(std::string(version) + " " + (prefixOfNames + 1)), std::string::npos);
    }

    const std::string decodeC = std::string(ZORVIK_SOURCE_DIR) + "/examples/c/decode_file.c";
    const std::string dumpC = std::string(ZORVIK_SOURCE_DIR) + "/examples/c/frame_dump.c";
    // The static archives alone in a directory of their own: pkg-config
    // pointed there can only link them statically.
    const std::string staticDir = dir.file("static");
    std::filesystem::create_directory(staticDir);
    for (const char* archive : {"libzorvikdcmp.a", "libzorvikenc.a"}) {
        std::filesystem::copy_file(lib + "/" + archive, staticDir + "/" + archive);
    }
    const std::string pc = "PKG_CONFIG_PATH=" + quote(lib + "/pkgconfig") + " pkg-config";
    struct Build {
        // The name becomes the program's file name, and the run loop at the end reads it back: it
        // must contain "static" exactly when isStatic is true, and "dump" exactly when the source
        // is the frame dump.
        const char* name;
        std::string compiler;  // the C or the C++ compiler, with its language
        std::string source;
        std::string package;
        bool isStatic;
    };
    const std::string cc = std::string(ZORVIK_C_COMPILER) + " " + ZORVIK_C_FLAGS + " -std=c99";
    // The examples end in .c, so -x c++ is needed to have them compiled as C++.
    const std::string cxx = std::string(ZORVIK_CXX_COMPILER) + " " + ZORVIK_CXX_FLAGS + " -x c++";
    // The shared C build of the decoder is done in the test above. dump_c_shared must stay at
    // index 3, because the reference dump is taken from programs[3].
    const std::vector<Build> builds = {
        {"decode_c_static", cc, decodeC, "zorvik", true},
        {"decode_cxx_shared", cxx, decodeC, "zorvik", false},
        {"decode_cxx_static", cxx, decodeC, "zorvik", true},
        {"dump_c_shared", cc, dumpC, "zorvikenc", false},
        {"dump_c_static", cc, dumpC, "zorvikenc", true},
        {"dump_cxx_static", cxx, dumpC, "zorvikenc", true},
    };
    std::vector<std::string> programs;
    for (const Build& b : builds) {
        SCOPED_TRACE(b.name);
        // Overriding libdir turns the library path that pkg-config prints towards the directory
        // with the archives alone. --static adds the libraries that the archives themselves depend
        // on.
        const std::string flags = b.isStatic ? pc + " --define-variable=libdir=" + quote(staticDir) + " --static"
                                             : pc;
        const std::string out = dir.file(b.name);
        // -x none ends the effect of -x c++ after the source file; otherwise a library file named
        // on the command line would be compiled as C++ text.
        const ProcessResult r = runShell(b.compiler + " -Wall -Wextra -Werror " + quote(b.source) + " -x none $(" +
                                         flags + " --cflags --libs " + b.package + ") " + ZORVIK_EXE_LINKER_FLAGS +
                                         " -Wl,-rpath," + quote(lib) + " -o " + quote(out));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        programs.push_back(out);
    }

    // CMake projects in C alone and in C++ alone, each linking all four targets.
    const std::string cmake = quote(ZORVIK_CMAKE_COMMAND);
    // With just one language enabled, a package that quietly needs the other one fails at
    // configure or link time.
    for (const char* language : {"C", "CXX"}) {
        SCOPED_TRACE(language);
        const std::string project = dir.file(std::string("project-") + language);
        std::filesystem::create_directory(project);
        std::ofstream list(project + "/CMakeLists.txt");
        // The LANGUAGE property makes cmake compile the .c files as C++ in the CXX project, where
        // C is not enabled and they would otherwise have no compiler.
        list << "cmake_minimum_required(VERSION 3.25)\nproject(app " << language << ")\n"
             << "find_package(zorvik 0.1 REQUIRED)\n"
             << "set_source_files_properties(" << decodeC << " " << dumpC << " PROPERTIES LANGUAGE " << language
             << ")\n";
        for (const char* target : {"zorvikdcmp", "zorvikdcmp_static"}) {
            list << "add_executable(decode_" << target << " " << decodeC << ")\ntarget_link_libraries(decode_" << target
                 << " PRIVATE zorvik::" << target << ")\n";
        }
        for (const char* target : {"zorvikenc", "zorvikenc_static"}) {
            list << "add_executable(dump_" << target << " " << dumpC << ")\ntarget_link_libraries(dump_" << target
                 << " PRIVATE zorvik::" << target << ")\n";
        }
        // The stream stays in scope during the cmake runs, so it has to be closed here for the
        // whole list to be on disk.
        list.close();
        const ProcessResult configure = runShell(
            cmake + " -S " + quote(project) + " -B " + quote(project + "/build") + " -DCMAKE_PREFIX_PATH=" +
            quote(prefix) + " -DCMAKE_C_COMPILER=" + quote(ZORVIK_C_COMPILER) + " -DCMAKE_CXX_COMPILER=" +
            quote(ZORVIK_CXX_COMPILER) + " -DCMAKE_C_FLAGS=" + quote(ZORVIK_C_FLAGS) + " -DCMAKE_CXX_FLAGS=" +
            quote(ZORVIK_CXX_FLAGS) + " -DCMAKE_EXE_LINKER_FLAGS=" + quote(ZORVIK_EXE_LINKER_FLAGS));
        ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
        const ProcessResult build = runShell(cmake + " --build " + quote(project + "/build"));
        ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
        // These names are put together from the target names in the two loops above and must
        // change with them. The two projects add four programs each to the six built through
        // pkg-config, 14 in all.
        for (const char* name : {"decode_zorvikdcmp", "decode_zorvikdcmp_static", "dump_zorvikenc", "dump_zorvikenc_static"}) {
            programs.push_back(project + "/build/" + name);
        }
    }

    const std::string hello = examplePath("synthetic.qel");
    // One program serves as the reference, dump_c_shared at index 3. Its dump has a line for each
    // of the 91 frames, and the other dump programs must print the same text.
    const std::string expectedDump = runProcess({programs[3], hello}).out;
    EXPECT_EQ(std::count(expectedDump.begin(), expectedDump.end(), '\n'), 91);
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // The whole path is searched, here and for "dump" below, so the directory names above the
        // programs must contain neither word.
        const bool isStatic = program.find("static") != std::string::npos;
        const std::string libs = needed(program);
        // The comparison works both ways: a static program may need neither shared library, and a
        // shared one must need at least one of them. A link that quietly fell back to the other
        // kind is caught.
        EXPECT_EQ(libs.find("libzorvikdcmp.so") == std::string::npos && libs.find("libzorvikenc.so") == std::string::npos,
                  isStatic)
            << libs;
        if (program.find("dump") != std::string::npos) {
            const ProcessResult run = runProcess({program, hello});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, expectedDump);
        } else {
            const std::string out = program + ".wav";
            const ProcessResult run = runProcess({program, hello, out});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(soxi("-s", out), std::to_string(91 * 180));
        }
    }
}

}  // namespace
}  // namespace zorvik::test
