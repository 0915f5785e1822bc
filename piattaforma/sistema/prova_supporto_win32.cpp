#include <windows.h>

#include <fstream>
#include <sstream>

#include "piattaforma/sistema/prova_supporto.h"

namespace sistema::prova {
namespace {

namespace fs = std::filesystem;

class BloccoAperto : public Blocco {
  public:
    explicit BloccoAperto(HANDLE h) : h_(h) {}
    ~BloccoAperto() override { CloseHandle(h_); }

  private:
    HANDLE h_;
};

std::string leggi_tutto(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

std::unique_ptr<Blocco> blocca_cancellazione(const fs::path& file) {
    // Aperto senza FILE_SHARE_DELETE: finché la maniglia vive nessuno lo cancella.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<BloccoAperto>(h);
}

std::unique_ptr<Blocco> blocca_lettura(const fs::path& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<BloccoAperto>(h);
}

Esito esegui(const fs::path& programma, const fs::path& file_errore) {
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
    std::wstring riga = L"\"" + programma.native() + L"\"";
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
    esito.errore = leggi_tutto(file_errore);
    return esito;
}

std::optional<fs::path> cartella_su_altro_volume(const fs::path& rispetto_a) {
    // Sotto wine Z: è la radice di Linux, e /dev/shm vi è di solito un altro file system:
    // si prova davvero un collegamento fisico, che è ciò che interessa.
    const fs::path candidata = L"Z:\\dev\\shm";
    std::error_code ec;
    if (!fs::is_directory(candidata, ec)) return std::nullopt;
    const fs::path sorgente = rispetto_a / L"prova-volume.bin";
    const fs::path bersaglio =
        candidata / (L"prova-volume-" + std::to_wstring(GetCurrentProcessId()));
    { std::ofstream(sorgente) << "x"; }
    const bool collegato = CreateHardLinkW(bersaglio.c_str(), sorgente.c_str(), nullptr) != 0;
    DeleteFileW(bersaglio.c_str());
    DeleteFileW(sorgente.c_str());
    if (collegato) return std::nullopt;
    // Il collegamento deve fallire per il volume, non perché lì non si può scrivere.
    const fs::path prova =
        candidata / (L"prova-scrittura-" + std::to_wstring(GetCurrentProcessId()));
    HANDLE h = CreateFileW(prova.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    CloseHandle(h);
    return candidata;
}

}  // namespace sistema::prova
