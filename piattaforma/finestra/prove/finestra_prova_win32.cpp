// Un programma di prova dello strato della finestra su Windows, lanciato dalle prove in
// un processo proprio (il verdetto sul motore si raggiunge una volta per processo):
//
//   finestra_prova motore            stampa il verdetto come JSON
//   finestra_prova casella TESTO TITOLO
//                                    mostra la casella d'avviso e stampa la risposta
//   finestra_prova finestra [DATI]   crea la finestra sul runtime finto (con DATI come
//                                    cartella dei dati della vista web), affida copioni
//                                    prima che la pagina sia caricata, fa sollevare alla
//                                    pagina finta navigazioni, finestre nuove e chiamate
//                                    del ponte, misura, sposta e cambia di scala la
//                                    finestra, la chiude e stampa ciò che ha visto come
//                                    JSON; 1 con "GUASTO " e il testo se crea() fallisce,
//                                    e sulla riga dopo "AMBIENTI " e quanti ambienti ha
//                                    chiesto al runtime finto
//   finestra_prova attesa MS         crea la finestra sul runtime finto con un'attesa
//                                    della pagina di MS millisecondi e la lascia aperta
//                                    per 3 volte tanto; stampa "MANCATA 1" se si è
//                                    chiusa da sé perché la pagina non è arrivata,
//                                    "MANCATA 0" altrimenti, e "DOPO" con i millisecondi
//                                    passati dalla creazione alla fine del ciclo
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "piattaforma/base/errore.h"
#include "piattaforma/finestra/finestra.h"

namespace {

using nlohmann::ordered_json;

void stampa(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Le funzioni di comando del runtime finto, prese dalla libreria che lo strato ha caricato.
struct Finto {
    int (*naviga)(const wchar_t*, int) = nullptr;
    int (*finestra_nuova)(const wchar_t*, int) = nullptr;
    int (*messaggio)(const wchar_t*) = nullptr;
    int (*resoconto)(char*, int) = nullptr;
    int (*completa_navigazione)() = nullptr;

    bool carica() {
        HMODULE m = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
        if (!m) return false;
        naviga = reinterpret_cast<decltype(naviga)>(
            reinterpret_cast<void*>(GetProcAddress(m, "finto_naviga")));
        finestra_nuova = reinterpret_cast<decltype(finestra_nuova)>(
            reinterpret_cast<void*>(GetProcAddress(m, "finto_finestra_nuova")));
        messaggio = reinterpret_cast<decltype(messaggio)>(
            reinterpret_cast<void*>(GetProcAddress(m, "finto_messaggio")));
        resoconto = reinterpret_cast<decltype(resoconto)>(
            reinterpret_cast<void*>(GetProcAddress(m, "finto_resoconto")));
        completa_navigazione = reinterpret_cast<decltype(completa_navigazione)>(
            reinterpret_cast<void*>(GetProcAddress(m, "finto_completa_navigazione")));
        return naviga && finestra_nuova && messaggio && resoconto && completa_navigazione;
    }
    // Il resoconto può crescere fra la domanda della misura e la copia (la finestra lavora
    // su un altro filo): si riprova finché la copia è intera.
    ordered_json leggi() const {
        std::string s;
        for (int n = resoconto(nullptr, 0);;) {
            s.assign(static_cast<std::size_t>(n) + 1, '\0');
            const int intera = resoconto(s.data(), n + 1);
            if (intera <= n) {
                s.resize(static_cast<std::size_t>(intera));
                return ordered_json::parse(s);
            }
            n = intera;
        }
    }
    // Aspetta (al più 20 s) un copione eseguito che contenga `pezzo`; lo dà, o "".
    std::string aspetta_copione(const std::string& pezzo) const {
        for (int i = 0; i < 400; ++i) {
            const ordered_json r = leggi();  // il ciclo non deve tenere un temporaneo
            for (const auto& c : r["eseguiti"])
                if (c.get<std::string>().find(pezzo) != std::string::npos) return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }
};

ordered_json rettangolo(const RECT& r) {
    return ordered_json::array({r.left, r.top, r.right - r.left, r.bottom - r.top});
}

// La finestra vista da fuori: rettangolo, interno, DPI e area di lavoro del suo schermo.
ordered_json misura(HWND h) {
    RECT finestra{}, interno{};
    GetWindowRect(h, &finestra);
    GetClientRect(h, &interno);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &info);
    using Dpi = UINT(WINAPI*)(HWND);
    auto dpi = reinterpret_cast<Dpi>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return {{"finestra", rettangolo(finestra)},
            {"interno", rettangolo(interno)},
            {"dpi", dpi ? dpi(h) : 0},
            {"area", rettangolo(info.rcWork)}};
}

int finestra_su_runtime_finto(const std::string& dati) {
    const DWORD filo_principale = GetCurrentThreadId();
    std::mutex serratura;
    std::vector<std::string> aperti;    // gli indirizzi consegnati al browser
    std::vector<std::string> chiamate;  // "operazione argomenti"
    bool chiamata_sul_filo_finestra = false;
    std::atomic<bool> lento_finito{false};

    finestra::Opzioni o;
    o.titolo = "Prova è";
    o.html = "<!doctype html><p>pagina è</p>";
    if (!dati.empty()) o.cartella_dati = std::filesystem::u8path(dati);
    // La pagina finta finisce di caricarsi solo quando lo diciamo: i copioni affidati
    // prima devono aspettarla.
    SetEnvironmentVariableW(L"FINTO_WEBVIEW2_CARICA", L"a_mano");
    o.operazioni = {"info", "esegui", "lento", "rotto"};
    o.ponte = [&](const std::string& op, const std::string& args) -> std::string {
        {
            std::lock_guard<std::mutex> c(serratura);
            chiamate.push_back(op + " " + args);
            if (GetCurrentThreadId() == filo_principale) chiamata_sul_filo_finestra = true;
        }
        if (op == "info") return R"({"gioco": "è", "n": 1})";
        if (op == "esegui") throw ErroreValore("rifiutata: <b>no</b> \"qui\"");
        if (op == "lento") {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            lento_finito = true;
            return "true";
        }
        return "questo non è JSON";
    };
    o.apri_esterno = [&](const std::string& indirizzo) {
        std::lock_guard<std::mutex> c(serratura);
        aperti.push_back(indirizzo);
    };

    Finto finto;
    try {
        finestra::crea(o);
    } catch (const std::exception& e) {
        stampa(std::string("GUASTO ") + e.what());
        if (finto.carica()) stampa("AMBIENTI " + finto.leggi()["ambienti_chiesti"].dump());
        return 1;
    }
    if (!finto.carica()) {
        stampa("GUASTO il runtime finto non è caricato");
        return 1;
    }
    ordered_json visto;
    visto["aperta_dopo_crea"] = finestra::aperta();
    const HWND h = FindWindowW(L"MarvolenFinestraWebView2", nullptr);
    visto["misura"] = h ? misura(h) : ordered_json();

    std::thread pilota([&] {
        // Copioni affidati mentre la pagina si carica: girano dopo, tutti e in ordine.
        for (const char* c : {"window.primo = 1;", "window.secondo = 2;", "window.terzo = 3;"})
            finestra::esegui_script(c);
        finto.completa_navigazione();
        finto.aspetta_copione("window.terzo");

        // Spostata, la vista web lo sa; a un'altra scala la finestra prende il rettangolo
        // proposto e la vista la segue.
        if (h) {
            SetWindowPos(h, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            RECT proposto{100, 50, 100 + 1000, 50 + 1200};
            SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&proposto));
            visto["dopo_cambio_di_scala"] = misura(h);
        }

        ordered_json nav = ordered_json::array();
        struct Caso {
            const wchar_t* uri;
            int persona;
        };
        for (const Caso& c :
             {Caso{L"https://esempio.it/pagina?a=1", 1}, Caso{L"http://esempio.it/", 0},
              Caso{L"HTTPS://Esempio.it/", 1}, Caso{L"file:///C:/windows/win.ini", 1},
              Caso{L"about:blank", 0}, Caso{L"data:text/html,<p>altro</p>", 1},
              Caso{L"javascript:alert(1)", 1}})
            nav.push_back(finto.naviga(c.uri, c.persona));
        visto["navigazioni_annullate"] = nav;
        visto["finestre_nuove_gestite"] =
            ordered_json::array({finto.finestra_nuova(L"https://altro.it/", 1),
                                 finto.finestra_nuova(L"https://popup.it/", 0)});

        finto.messaggio(LR"({"id":1,"op":"info","args":[]})");
        visto["risposta_info"] = finto.aspetta_copione("(1,");
        finto.messaggio(LR"({"id":2,"op":"esegui","args":["installa"]})");
        visto["risposta_esegui"] = finto.aspetta_copione("(2,");
        finto.messaggio(LR"({"id":3,"op":"rotto","args":[]})");
        visto["risposta_rotto"] = finto.aspetta_copione("(3,");
        // Messaggi che non sono chiamate del ponte: ignorati.
        finto.messaggio(LR"({"id":4,"op":"info","args":"non un array"})");
        visto["risposta_malformata"] = finto.aspetta_copione("(4,");
        finto.messaggio(L"solo testo");

        visto["script_da_altro_filo"] = finestra::esegui_script("window.daAltroFilo = 'è';");
        visto["copione_da_altro_filo"] = finto.aspetta_copione("daAltroFilo");

        // Il dialogo della cartella, chiesto da un altro filo, si apre sul filo della
        // finestra; lo si annulla come farebbe la persona e la risposta è vuota.
        // Finché il dialogo non ha risposto: su una macchina carica può comparire tardi, e
        // un'attesa che si arrende prima lascerebbe il dialogo aperto per sempre.
        std::atomic<bool> risposto{false};
        std::thread annulla([&risposto] {
            while (!risposto) {
                if (HWND d = FindWindowW(nullptr, L"Scegli la cartella di prova"))
                    PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        try {
            visto["cartella_annullata"] = finestra::scegli_cartella("Scegli la cartella di prova");
        } catch (const std::exception& e) {
            visto["cartella_annullata"] = std::string("GUASTO ") + e.what();
        }
        risposto = true;
        annulla.join();

        // Una chiamata lunga in corso mentre la finestra si chiude.
        finto.messaggio(LR"({"id":5,"op":"lento","args":[]})");
        finestra::chiudi();
    });
    finestra::esegui_ciclo();
    visto["lento_finito_quando_il_ciclo_ritorna"] = lento_finito.load();
    pilota.join();

    visto["aperta_dopo_ciclo"] = finestra::aperta();
    std::thread([&] {
        try {
            finestra::scegli_cartella("dopo");
            visto["cartella_dopo_chiusura"] = "nessun guasto";
        } catch (const std::exception& e) {
            visto["cartella_dopo_chiusura"] = e.what();
        }
    }).join();
    visto["script_dopo_chiusura"] = finestra::esegui_script("1");
    visto["aperti"] = aperti;
    visto["chiamate"] = chiamate;
    visto["chiamata_sul_filo_finestra"] = chiamata_sul_filo_finestra;
    visto["runtime"] = finto.leggi();
    stampa(visto.dump(-1, ' ', true));
    return 0;
}

// La finestra con un'attesa della pagina: il runtime finto (FINTO_WEBVIEW2_CARICA) decide
// se la pagina arriva. Se arriva, la finestra si chiude da qui dopo 3 volte l'attesa.
int finestra_con_attesa(int ms) {
    finestra::Opzioni o;
    o.titolo = "Prova attesa";
    o.html = "<!doctype html><p>pagina</p>";
    o.attesa_pagina = std::chrono::milliseconds(ms);
    const auto inizio = std::chrono::steady_clock::now();
    try {
        finestra::crea(o);
    } catch (const std::exception& e) {
        stampa(std::string("GUASTO ") + e.what());
        return 1;
    }
    std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * ms));
        finestra::chiudi();
    }).detach();
    finestra::esegui_ciclo();
    const auto dopo = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - inizio)
                          .count();
    stampa(std::string("MANCATA ") + (finestra::pagina_mai_arrivata() ? "1" : "0"));
    stampa("DOPO " + std::to_string(dopo));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 1 && a[0] == "motore") {
        const finestra::Motore m = finestra::motore();
        stampa(
            ordered_json{{"caricato", m.caricato}, {"renderer", m.renderer}, {"guasto", m.guasto}}
                .dump(-1, ' ', true));
        return 0;
    }
    if (a.size() == 3 && a[0] == "casella") {
        stampa(
            std::to_string(finestra::casella_messaggio(a[1], a[2], finestra::STILE_SI_NO_AVVISO)));
        return 0;
    }
    if ((a.size() == 1 || a.size() == 2) && a[0] == "finestra") {
        const finestra::Motore m = finestra::motore();
        if (m.renderer != "edgechromium") {
            stampa("GUASTO nessun runtime: " + m.guasto);
            return 1;
        }
        return finestra_su_runtime_finto(a.size() == 2 ? a[1] : "");
    }
    if (a.size() == 2 && a[0] == "attesa") return finestra_con_attesa(std::stoi(a[1]));
    std::fputs("uso: finestra_prova motore | casella TESTO TITOLO | finestra [DATI] | attesa MS\n",
               stderr);
    return 2;
}
