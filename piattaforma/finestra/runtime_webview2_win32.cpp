// La raccolta delle dichiarazioni del runtime WebView2 su Windows: criteri, ambiente,
// registro di EdgeUpdate e cartelle note. La regola è in runtime_webview2.h.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "piattaforma/finestra/runtime_webview2.h"
#include "piattaforma/sistema/ambiente.h"
#include "piattaforma/sistema/percorso.h"
#include "piattaforma/sistema/registro.h"

namespace finestra::webview2 {

namespace {

namespace fs = std::filesystem;
using sistema::RadiceRegistro;

constexpr const char* NOME_VISTA[sistema::VISTE_REGISTRO] = {"32 bit", "64 bit", "predefinita"};

const char* nome_radice(RadiceRegistro r) {
    return r == RadiceRegistro::macchina_locale ? "HKLM" : "HKCU";
}

// Il nome del file di questo programma ("MARVOLEN-ITA.exe"), o "" se non si sa.
std::string nome_programma() {
    std::wstring nome(MAX_PATH, L'\0');
    for (int tentativo = 0; tentativo < 4; ++tentativo) {
        const DWORD n = GetModuleFileNameW(nullptr, nome.data(), static_cast<DWORD>(nome.size()));
        if (n == 0) return "";
        if (n < nome.size()) {
            nome.resize(n);
            return sistema::percorso_utf8(fs::path(nome).filename());
        }
        nome.resize(nome.size() * 2);
    }
    return "";
}

// Un sostituto: assoluto com'è, relativo dalla cartella del programma.
void aggiungi_sostituto(std::vector<Dichiarazione>& d, std::string origine,
                        const std::optional<std::string>& valore) {
    if (!valore || valore->empty()) return;
    fs::path cartella = sistema::percorso_da_utf8(*valore);
    if (cartella.is_relative()) {
        std::error_code ec;
        try {
            cartella = sistema::cartella_programma() / cartella;
        } catch (...) {
            cartella = fs::absolute(cartella, ec);
        }
    }
    d.push_back({Fonte::sostituto, std::move(origine), "", std::move(cartella)});
}

void aggiungi_criteri(std::vector<Dichiarazione>& d) {
    const std::string programma = nome_programma();
    for (RadiceRegistro radice : {RadiceRegistro::macchina_locale, RadiceRegistro::utente_corrente})
        for (const std::string& valore : {programma, std::string("*")}) {
            if (valore.empty()) continue;
            aggiungi_sostituto(d,
                               std::string(nome_radice(radice)) +
                                   " criterio BrowserExecutableFolder «" + valore + "»",
                               sistema::leggi_registro(radice, CHIAVE_CRITERIO, valore));
        }
}

void aggiungi_registro(std::vector<Dichiarazione>& d) {
    for (RadiceRegistro radice :
         {RadiceRegistro::macchina_locale, RadiceRegistro::utente_corrente}) {
        const auto pv = sistema::leggi_registro_in_ogni_vista(radice, CHIAVE_CLIENT, "pv");
        const auto posizione =
            sistema::leggi_registro_in_ogni_vista(radice, CHIAVE_CLIENT, "location");
        const auto stato_pv =
            sistema::leggi_registro_in_ogni_vista(radice, CHIAVE_STATO_CLIENT, "pv");
        const auto ebwebview =
            sistema::leggi_registro_in_ogni_vista(radice, CHIAVE_STATO_CLIENT, "EBWebView");
        for (int v = 0; v < sistema::VISTE_REGISTRO; ++v) {
            const std::string dove =
                std::string(nome_radice(radice)) + " (vista " + NOME_VISTA[v] + ") ";
            if (pv[v] && posizione[v] && !posizione[v]->empty() && !pv[v]->empty())
                d.push_back(
                    {Fonte::registro, dove + "Clients", *pv[v],
                     sistema::percorso_da_utf8(*posizione[v]) / sistema::percorso_da_utf8(*pv[v])});
            if (ebwebview[v] && !ebwebview[v]->empty()) {
                const fs::path cartella = sistema::percorso_da_utf8(*ebwebview[v]);
                std::string versione = sistema::percorso_utf8(cartella.filename());
                if (!leggi_versione(versione) && stato_pv[v]) versione = *stato_pv[v];
                d.push_back({Fonte::registro, dove + "ClientState", versione, cartella});
            }
        }
    }
}

void aggiungi_cartelle_note(std::vector<Dichiarazione>& d) {
    for (const char* variabile : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
        const auto base = sistema::variabile_ambiente(variabile);
        if (!base || base->empty()) continue;
        const fs::path applicazione =
            sistema::percorso_da_utf8(*base) / "Microsoft" / "EdgeWebView" / "Application";
        std::error_code ec;
        for (fs::directory_iterator i(applicazione, ec), fine; !ec && i != fine; i.increment(ec)) {
            std::error_code ec_tipo;
            if (!i->is_directory(ec_tipo)) continue;
            const std::string nome = sistema::percorso_utf8(i->path().filename());
            if (!leggi_versione(nome)) continue;
            d.push_back(
                {Fonte::cartella_nota, std::string("%") + variabile + "%", nome, i->path()});
        }
    }
}

}  // namespace

std::optional<Runtime> trova_runtime() {
    try {
        std::vector<Dichiarazione> d;
        aggiungi_criteri(d);
        aggiungi_sostituto(d, std::string(VARIABILE_SOSTITUTO),
                           sistema::variabile_ambiente(VARIABILE_SOSTITUTO));
        aggiungi_registro(d);
        aggiungi_cartelle_note(d);
        return scegli_runtime(d, [](const fs::path& p) {
            std::error_code ec;
            return fs::is_regular_file(p, ec);
        });
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace finestra::webview2
