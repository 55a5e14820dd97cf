// A small assertion harness for the Windows test programs (GoogleTest is not
// built for MinGW here). CHECK records a failure and goes on; main() returns
// the failure count, so the run under Wine fails when any check fails.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace wine_check {

inline int& failures() {
    static int n = 0;
    return n;
}
inline int& checks() {
    static int n = 0;
    return n;
}
inline std::vector<std::pair<const char*, std::function<void()>>>& cases() {
    static std::vector<std::pair<const char*, std::function<void()>>> all;
    return all;
}
struct Register {
    Register(const char* name, std::function<void()> body) { cases().emplace_back(name, std::move(body)); }
};
inline bool check(bool ok, const char* expr, const char* file, int line, const std::string& note = {}) {
    ++checks();
    if (!ok) {
        ++failures();
        std::printf("%s:%d: FAILED %s%s%s\n", file, line, expr, note.empty() ? "" : " -- ", note.c_str());
        std::fflush(stdout);
    }
    return ok;
}
inline int runAll() {
    for (auto& [name, body] : cases()) {
        int before = failures();
        body();
        std::printf("[%s] %s\n", failures() == before ? "  OK  " : " FAIL ", name);
        std::fflush(stdout);
    }
    std::printf("%d checks, %d failed, %zu cases\n", checks(), failures(), cases().size());
    return failures() == 0 ? 0 : 1;
}

#ifdef _WIN32
// Runs every case once the command line holds exactly `count` arguments, handed
// to `take` first; otherwise prints the usage line and returns 2.
inline int runWithArguments(int count, const char* usage,
                            const std::function<void(const std::vector<std::u16string>&)>& take) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != count + 1) {
        std::printf("usage: %s\n", usage);
        return 2;
    }
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    LocalFree(argv);
    take(args);
    return runAll();
}
#endif

}  // namespace wine_check

#define WC_CAT2(a, b) a##b
#define WC_CAT(a, b) WC_CAT2(a, b)
#define TEST_CASE(name)                                                                 \
    static void WC_CAT(test_, __LINE__)();                                              \
    static wine_check::Register WC_CAT(reg_, __LINE__)(name, &WC_CAT(test_, __LINE__)); \
    static void WC_CAT(test_, __LINE__)()
#define CHECK(expr) wine_check::check(bool(expr), #expr, __FILE__, __LINE__)
#define CHECK_NOTE(expr, note) wine_check::check(bool(expr), #expr, __FILE__, __LINE__, (note))
