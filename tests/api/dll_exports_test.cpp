// The Windows DLL as an application meets it: loaded with LoadLibrary, every
// export found by name and by ordinal at one address, nothing exported
// beyond the list, and on 32-bit x86 each entry point removing its own
// arguments (stdcall) or leaving them to the caller (cdecl) as dcmp.h says.
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "api/def_file.h"

#if defined(__i386__)
// Calls fn with `count` (0 to 2) 32-bit arguments and returns how far the
// stack pointer moved over the call: 0 when the callee removed its
// arguments, -4 * count when it left them to the caller.
extern "C" std::int32_t zvStackMoveOverCall(const void* fn, std::uint32_t first, std::uint32_t second,
                                            std::uint32_t count);
asm(R"(
    .text
    .globl _zvStackMoveOverCall
_zvStackMoveOverCall:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    movl %esp, %esi
    movl 20(%ebp), %ecx
    cmpl $2, %ecx
    jb 1f
    pushl 16(%ebp)
1:  cmpl $1, %ecx
    jb 2f
    pushl 12(%ebp)
2:  call *8(%ebp)
    movl %esp, %eax
    subl %esi, %eax
    movl %esi, %esp
    popl %esi
    popl %ebp
    ret
)");
#endif

namespace {

struct Entry {
    int arguments;     // 32-bit arguments; harmless values are passed (a null record)
    bool calleeCleans; // stdcall
};

// Every export with its convention as dcmp.h and platform.h declare it.
const std::map<std::string, Entry>& declaredEntries() {
    static const std::map<std::string, Entry> entries = {
        {"dcmpQelFileToFile", {1, true}},        {"dcmpQelFileToBuffer", {1, true}},
        {"dcmpQelBufferToFile", {1, true}},      {"dcmpPlayQelFile", {1, true}},
        {"dcmpPlayQelBuffer", {1, true}},        {"dcmpZorvikPlay", {1, true}},
        {"dcmpZorvikDecompress", {1, true}},     {"dcmpZorvikResume", {1, true}},
        {"dcmpQelInit", {1, true}},              {"dcmpQelFree", {1, true}},
        {"dcmpQelConvert", {1, true}},           {"dcmpSetVoiceEffects", {2, false}},
        {"dcmpIndicateLostFrame", {2, false}},   {"dcmpStatusText", {1, false}},
        {"dcmpVersionString", {0, false}},       {"dcmpPlatformSelectDevice", {1, false}},
        {"dcmpPlatformRunMessageLoop", {0, false}}, {"dcmpPlatformDispatchPending", {0, false}},
        {"dcmpPlatformPlayWindowCount", {0, false}},
    };
    return entries;
}

// The names in the DLL's export directory, read from the loaded image.
std::set<std::string> exportedNames(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> result;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) result.insert(reinterpret_cast<const char*>(base + names[i]));
    // The address table spans the ordinals; its gaps are zero.
    const auto* addresses = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    DWORD functions = 0;
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) functions += addresses[i] != 0 ? 1 : 0;
    EXPECT_EQ(functions, exports->NumberOfNames) << "an export without a name";
    return result;
}

class Dll : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryA(ZORVIK_DLL_PATH);
        ASSERT_NE(module_, nullptr) << ZORVIK_DLL_PATH << ": error " << ::GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            EXPECT_NE(::FreeLibrary(module_), FALSE);
        }
    }
    HMODULE module_ = nullptr;
};

TEST_F(Dll, ExportsExactlyTheListUndecoratedAtItsOrdinals) {
    const std::map<std::string, int> ordinals = zorvik::test::definitionOrdinals();
    std::set<std::string> listed;
    for (const auto& [name, ordinal] : ordinals) {
        listed.insert(name);
        const FARPROC byName = ::GetProcAddress(module_, name.c_str());
        const FARPROC byOrdinal = ::GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
        EXPECT_NE(byName, nullptr) << name;
        EXPECT_EQ(byName, byOrdinal) << name << " @" << ordinal;
    }
    EXPECT_EQ(exportedNames(module_), listed) << "decorated duplicates or exports beyond the list";
    std::set<std::string> declared;
    for (const auto& entry : declaredEntries()) declared.insert(entry.first);
    EXPECT_EQ(declared, listed) << "this test's table of conventions is out of date";
}

TEST_F(Dll, EveryEntryPointLeavesTheStackAsItsConventionSays) {
#if defined(__i386__)
    for (const auto& [name, entry] : declaredEntries()) {
        const FARPROC fn = ::GetProcAddress(module_, name.c_str());
        ASSERT_NE(fn, nullptr) << name;
        // A null record, effect or flag 0, status 0, device name null: every
        // call returns at once.
        const std::int32_t moved = zvStackMoveOverCall(reinterpret_cast<const void*>(fn), 0, 0,
                                                       static_cast<std::uint32_t>(entry.arguments));
        EXPECT_EQ(moved, entry.calleeCleans ? 0 : -4 * entry.arguments) << name;
    }
#else
    GTEST_SKIP() << "one calling convention on this target";
#endif
}

TEST_F(Dll, AttachRegisteredThePlayWindowClassWithTheDllsModule) {
    WNDCLASSA found{};
    ASSERT_NE(::GetClassInfoA(module_, "QelWndClass", &found), FALSE) << "error " << ::GetLastError();
    EXPECT_EQ(found.cbWndExtra, static_cast<int>(sizeof(LONG_PTR)));
    EXPECT_EQ(found.cbClsExtra, 0);
}

}  // namespace

#endif  // _WIN32
