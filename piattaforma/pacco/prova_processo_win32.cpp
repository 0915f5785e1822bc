/*
 * Starts a child process with CreateProcessW, sends its output to a file, and terminates it on
 * request or at destruction. The process handle in Dati is the only state kept after the
 * constructor; it is null once uccidi has finished, so the destructor can call uccidi again.
 */
#include <windows.h>

#include <stdexcept>

#include "piattaforma/pacco/prova_processo.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace pacco::prova {

struct Processo::Dati {
    HANDLE processo = nullptr;
};

Processo::Processo(const std::filesystem::path& programma,
                   const std::vector<std::string>& argomenti,
                   const std::filesystem::path& file_uscita)
    : d_(std::make_unique<Dati>()) {
    // TRUE makes the file handle inheritable; the child gets it only because CreateProcessW is
    // also told to inherit handles.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE uscita =
        CreateFileW(file_uscita.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = uscita;
    si.hStdError = uscita;
    // Gli argomenti delle prove sono parole semplici: bastano i doppi apici.
    std::wstring riga = L"\"" + programma.native() + L"\"";
    for (const auto& a : argomenti) riga += L" \"" + sistema::utf16::da_utf8(a) + L"\"";
    PROCESS_INFORMATION pi{};
    // The command line is passed from a writable string, because CreateProcessW may modify that
    // buffer.
    const BOOL partito = CreateProcessW(programma.c_str(), riga.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // The child has its own inherited copy, so the parent's is closed whether or not the start
    // succeeded.
    if (uscita != INVALID_HANDLE_VALUE) CloseHandle(uscita);
    if (!partito) throw std::runtime_error("CreateProcessW non riuscito");
    CloseHandle(pi.hThread);
    d_->processo = pi.hProcess;
}

void Processo::uccidi() {
    if (d_->processo == nullptr) return;
    TerminateProcess(d_->processo, 9);
    // TerminateProcess only requests the end and returns; the wait makes sure the process is gone.
    // If it had already ended, the wait returns at once.
    WaitForSingleObject(d_->processo, INFINITE);
    CloseHandle(d_->processo);
    d_->processo = nullptr;
}

Processo::~Processo() {
    uccidi();
}

}  // namespace pacco::prova
