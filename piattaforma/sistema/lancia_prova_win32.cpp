#include <windows.h>

#include <fstream>
#include <iterator>

#include "piattaforma/sistema/lancia_prova.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema::prova {
namespace {

namespace fs = std::filesystem;

// Un argomento fra doppi apici con le regole di CommandLineToArgvW: le barre rovesciate
// prima di un doppio apice (o della fine) si raddoppiano.
std::wstring citato(const std::wstring& a) {
    std::wstring r = L"\"";
    std::size_t barre = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++barre;
            continue;
        }
        if (c == L'"') {
            r.append(barre * 2 + 1, L'\\');
        } else {
            r.append(barre, L'\\');
        }
        barre = 0;
        r += c;
    }
    r.append(barre * 2, L'\\');
    r += L'"';
    return r;
}

}  // namespace

Esito esegui_con(const fs::path& programma, const std::vector<std::string>& argomenti,
                 const fs::path& file_errore) {
    Esito esito;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE lettura = nullptr, scrittura = nullptr;
    if (!CreatePipe(&lettura, &scrittura, &sa, 0)) return esito;
    SetHandleInformation(lettura, HANDLE_FLAG_INHERIT, 0);
    HANDLE errore = CreateFileW(file_errore.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = scrittura;
    si.hStdError = errore;
    PROCESS_INFORMATION pi{};
    std::wstring riga = citato(programma.native());
    for (const auto& a : argomenti) riga += L" " + citato(utf16::da_utf8(a));
    const BOOL partito = CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(scrittura);
    if (errore != INVALID_HANDLE_VALUE) CloseHandle(errore);
    if (partito) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(lettura, buffer, sizeof buffer, &n, nullptr) && n > 0)
            esito.uscita.append(buffer, n);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD stato = 0;
        if (GetExitCodeProcess(pi.hProcess, &stato)) esito.stato = static_cast<int>(stato);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(lettura);
    std::ifstream f(file_errore, std::ios::binary);
    esito.errore.assign(std::istreambuf_iterator<char>(f), {});
    return esito;
}

}  // namespace sistema::prova
