#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "piattaforma/sistema/errore_sistema.h"
#include "piattaforma/sistema/libreria.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/utf16_win32.h"

namespace sistema {
namespace {

namespace fs = std::filesystem;

std::mutex& serratura() {
    static auto* s = new std::mutex;
    return *s;
}

std::vector<fs::path>& cartelle() {
    static auto* c = new std::vector<fs::path>;
    return *c;
}

}  // namespace

void aggiungi_cartella_librerie(const fs::path& cartella) {
    std::lock_guard<std::mutex> chiave(serratura());
    auto& c = cartelle();
    if (std::find(c.begin(), c.end(), cartella) != c.end()) return;
    // Una cartella che non c'è non si può aggiungere al sistema: non conterrebbe comunque
    // nessuna dipendenza.
    std::error_code ec;
    const fs::path assoluta = fs::absolute(cartella);
    if (fs::is_directory(assoluta, ec) && AddDllDirectory(assoluta.c_str()) == nullptr)
        lancia(ultimo_errore(), "non riesco ad aggiungere alle cartelle delle librerie", cartella);
    c.insert(c.begin(), cartella);
}

void* carica_simbolo(const fs::path& percorso, std::string_view simbolo) {
    std::lock_guard<std::mutex> chiave(serratura());
    const fs::path assoluto = fs::absolute(percorso);
    // Le dipendenze si cercano accanto alla libreria, nelle cartelle aggiunte e in quelle
    // del sistema; mai nella cartella corrente.
    HMODULE modulo = LoadLibraryExW(assoluto.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DEFAULT_DIRS |
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR);
    if (modulo == nullptr) lancia(ultimo_errore(), "non riesco a caricare", percorso);
    FARPROC s = GetProcAddress(modulo, std::string(simbolo).c_str());
    if (s == nullptr)
        lancia(ultimo_errore(), "non trovo «" + std::string(simbolo) + "» in", percorso);
    return reinterpret_cast<void*>(s);
}

bool apri_nel_browser(std::string_view indirizzo) {
    try {
        const std::wstring w = utf16::da_utf8(indirizzo);
        const auto r = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        return r > 32;
    } catch (...) {
        return false;
    }
}

}  // namespace sistema
