#include "piattaforma/sistema/argomenti.h"

// windows.h prima di shellapi.h, che ne usa le macro.
#include <windows.h>

#include <shellapi.h>

namespace sistema {

namespace {

std::string utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

std::vector<std::string> argomenti(int argc, char** argv) {
    std::vector<std::string> r;
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w) {
        for (int i = 1; i < argc; ++i) r.emplace_back(argv[i]);
        return r;
    }
    for (int i = 1; i < n; ++i) r.push_back(utf8(w[i]));
    LocalFree(w);
    return r;
}

}  // namespace sistema
