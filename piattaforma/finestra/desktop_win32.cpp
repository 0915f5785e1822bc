// Il desktop di Windows per la pagina nel browser: il file di inoltro aperto con
// ShellExecuteExW (il programma associato alle pagine HTML, il browser della persona), il
// dialogo delle cartelle della shell su un filo suo, gli avvisi come caselle di messaggio.
// Nessuna riga di comando: il gettone dell'indirizzo non compare fra gli argomenti di
// nessun processo.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "piattaforma/finestra/desktop.h"
#include "piattaforma/finestra/dialogo_cartella_win32.h"
#include "piattaforma/finestra/finestra.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace finestra {
namespace {

// Quante cartelle private provare prima di arrendersi (i nomi sono solo improbabili).
constexpr int TENTATIVI_CARTELLA = 100;

// La casella di un avviso: solo OK, con l'icona delle informazioni, davanti al browser.
constexpr unsigned STILE_AVVISO = MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND;

// La cartella di base delle cartelle private: %LOCALAPPDATA%\MARVOLEN-ITA, creata se
// manca; se non si può, la cartella temporanea dell'utente.
std::filesystem::path base_privata() {
    if (const auto locale = sistema::variabile_ambiente("LOCALAPPDATA");
        locale && !locale->empty()) {
        const std::filesystem::path base = sistema::percorso_da_utf8(*locale) / L"MARVOLEN-ITA";
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        if (!ec && std::filesystem::is_directory(base, ec)) return base;
    }
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (ec)
        throw sistema::ErroreSistema(ec, "non trovo una cartella in cui scrivere i file privati: " +
                                             sistema::testo_errore(ec));
    return temp;
}

}  // namespace

std::optional<std::string> apri_file_nel_browser(const std::filesystem::path& file) {
    try {
        // La shell vuole COM sul filo che la chiama (per le sue estensioni).
        const HRESULT com =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        struct FineCom {
            bool attivo;
            ~FineCom() {
                if (attivo) CoUninitialize();
            }
        } fine{SUCCEEDED(com)};
        const std::wstring percorso = file.wstring();
        SHELLEXECUTEINFOW i{};
        i.cbSize = sizeof i;
        // Nessuna finestra della shell ("scegli un programma") se l'apertura non va.
        i.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        i.lpVerb = L"open";
        i.lpFile = percorso.c_str();
        i.nShow = SW_SHOWNORMAL;
        if (ShellExecuteExW(&i)) return std::string("ShellExecute");
        // Nessun programma associato all'estensione .html (un prefisso di wine o di Proton
        // appena fatto, senza il motore HTML di wine): la classe delle pagine HTML, che lì
        // porta a winebrowser e da lui al browser del sistema.
        i.fMask |= SEE_MASK_CLASSNAME;
        i.lpClass = L"htmlfile";
        if (ShellExecuteExW(&i)) return std::string("ShellExecute htmlfile");
    } catch (...) {
    }
    return std::nullopt;
}

bool dialogo_cartella_presente() {
    return true;
}

std::vector<std::string> scegli_cartella_desktop(const std::string& titolo) {
    // Il dialogo vuole un filo con COM a filo singolo: il filo della chiamata del ponte
    // non lo è, quindi il dialogo ha un filo suo, che finisce con lui.
    const std::wstring t = sistema::utf16::da_utf8(titolo);
    std::packaged_task<std::vector<std::string>()> compito([&t] {
        const HRESULT hr =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(hr))
            throw sistema::ErroreSistema(
                std::error_code(hr, std::system_category()),
                "non riesco ad aprire il dialogo della cartella: COM non parte");
        struct FineCom {
            ~FineCom() { CoUninitialize(); }
        } fine;
        // Il browser ha la tastiera, e Windows non lascia a un altro processo portarsi in
        // primo piano: un proprietario invisibile "sempre in primo piano", al centro dello
        // schermo, fa comparire il dialogo sopra il browser invece che dietro.
        HWND proprietario =
            CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1,
                            1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        struct FineProprietario {
            HWND h;
            ~FineProprietario() {
                if (h) DestroyWindow(h);
            }
        } fine_proprietario{proprietario};
        return dialogo_cartella(proprietario, t);
    });
    auto esito = compito.get_future();
    std::thread filo(std::move(compito));
    filo.join();
    return esito.get();
}

CartellaPrivata::CartellaPrivata() {
    const std::filesystem::path base = base_privata();
    static std::atomic<unsigned> numero{0};
    for (int i = 0; i < TENTATIVI_CARTELLA; ++i) {
        const std::wstring nome = L"browser-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" +
                                  std::to_wstring(++numero);
        const std::filesystem::path candidata = base / nome;
        if (CreateDirectoryW(candidata.c_str(), nullptr)) {
            percorso_ = candidata;
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    sistema::lancia(sistema::ultimo_errore(), "non riesco a creare una cartella privata in", base);
}

CartellaPrivata::~CartellaPrivata() {
    std::error_code ignora;
    std::filesystem::remove_all(percorso_, ignora);
}

std::filesystem::path scrivi_file_privato(const std::filesystem::path& cartella,
                                          const std::string& nome, const std::string& contenuto) {
    const auto percorso = cartella / sistema::percorso_da_utf8(nome);
    // CREATE_NEW: mai un file (o un collegamento) che c'era già.
    HANDLE h = CreateFileW(percorso.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        sistema::lancia(sistema::ultimo_errore(), "non riesco a scrivere", percorso);
    std::size_t fatti = 0;
    while (fatti < contenuto.size()) {
        DWORD scritti = 0;
        const DWORD parte =
            static_cast<DWORD>(std::min<std::size_t>(contenuto.size() - fatti, 1u << 20));
        if (!WriteFile(h, contenuto.data() + fatti, parte, &scritti, nullptr) || scritti == 0) {
            const auto errore = sistema::ultimo_errore();
            CloseHandle(h);
            sistema::lancia(errore, "non riesco a scrivere", percorso);
        }
        fatti += scritti;
    }
    if (!CloseHandle(h))
        sistema::lancia(sistema::ultimo_errore(), "non riesco a scrivere", percorso);
    return percorso;
}

bool mostra_avviso_desktop(const std::string& titolo, const std::string& testo,
                           const std::filesystem::path&, bool aspetta) {
    try {
        if (aspetta) return casella_messaggio(testo, titolo, STILE_AVVISO) != RISPOSTA_NESSUNA;
        // La casella aspetta la persona su un filo suo: il servente intanto risponde.
        std::thread([titolo, testo] { casella_messaggio(testo, titolo, STILE_AVVISO); }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace finestra
