// The installed tree: headers, libraries, pkg-config file and CMake package
// are enough to build and run the C example.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run_process.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

TEST(ToolInstall, ExampleBuildsAgainstTheInstalledTree) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    const std::string lib = prefix + "/" + ZORVIK_INSTALL_LIBDIR;
    const ProcessResult install = runShell(std::string(ZORVIK_CMAKE_COMMAND) + " --install " +
                                           quote(ZORVIK_BINARY_DIR) + " --prefix " + quote(prefix));
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    for (const char* file : {"/include/zorvik/dcmp.h", "/include/zorvik/platform.h", "/bin/zorvik"}) {
        EXPECT_TRUE(std::filesystem::exists(prefix + file)) << file;
    }
    EXPECT_TRUE(std::filesystem::exists(lib + "/libzorvikdcmp.so"));
    EXPECT_TRUE(std::filesystem::exists(lib + "/libzorvikdcmp.a"));
    const std::string example = std::string(ZORVIK_SOURCE_DIR) + "/examples/c/decode_file.c";
    const std::string hello = examplePath("synthetic.qel");

    // pkg-config and the C compiler.
    const std::string pc = "PKG_CONFIG_PATH=" + quote(lib + "/pkgconfig") + " pkg-config";
    const ProcessResult viaPkgConfig =
        runShell(std::string(ZORVIK_C_COMPILER) + " " + ZORVIK_C_FLAGS + " -std=c99 -Wall -Wextra -Werror " +
                 quote(example) + " $(" + pc + " --cflags --libs zorvik) " + ZORVIK_EXE_LINKER_FLAGS +
                 " -Wl,-rpath," + quote(lib) + " -o " + quote(dir.file("decode_pc")));
    ASSERT_EQ(viaPkgConfig.exitCode, 0) << viaPkgConfig.err;

    // A CMake project with find_package.
    std::filesystem::create_directory(dir.file("project"));
    std::ofstream(dir.file("project/CMakeLists.txt"))
        << "cmake_minimum_required(VERSION 3.25)\nproject(user C)\nfind_package(zorvik 0.1 REQUIRED)\n"
        << "add_executable(decode_file " << example << ")\n"
        << "target_link_libraries(decode_file PRIVATE zorvik::zorvikdcmp)\n";
    const std::string cmake = quote(ZORVIK_CMAKE_COMMAND);
    const ProcessResult configure = runShell(
        cmake + " -S " + quote(dir.file("project")) + " -B " + quote(dir.file("project/build")) +
        " -DCMAKE_PREFIX_PATH=" + quote(prefix) + " -DCMAKE_C_COMPILER=" + quote(ZORVIK_C_COMPILER) +
        " -DCMAKE_C_FLAGS=" + quote(ZORVIK_C_FLAGS) + " -DCMAKE_EXE_LINKER_FLAGS=" + quote(ZORVIK_EXE_LINKER_FLAGS));
    ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
    const ProcessResult build = runShell(cmake + " --build " + quote(dir.file("project/build")));
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;

    for (const std::string& program : {dir.file("decode_pc"), dir.file("project/build/decode_file")}) {
        SCOPED_TRACE(program);
        const std::string out = dir.file(std::filesystem::path(program).filename().string() + ".wav");
        const ProcessResult run = runProcess({program, hello, out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(soxi("-s", out), std::to_string(91 * 180));
        const ProcessResult missing = runProcess({program, dir.file("missing.qel"), out + ".x"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_NE(missing.err.find("cannot be opened"), std::string::npos) << missing.err;
    }
    // The installed tool runs from its own place.
    EXPECT_EQ(runProcess({prefix + "/bin/zorvik", "--version"}).exitCode, 0);
}

}  // namespace
}  // namespace zorvik::test
