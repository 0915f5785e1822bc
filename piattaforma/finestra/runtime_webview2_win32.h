// La regola che trova il runtime WebView2 installato: scritta qui una volta sola, usata
// da motore() e dalle sue prove. Solo su Windows.
//
// La regola:
//  1. Il runtime "evergreen" di Microsoft si dichiara come client di EdgeUpdate, con il
//     GUID {F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}, nella chiave
//     Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}:
//     sotto HKEY_LOCAL_MACHINE quando è installato per la macchina (nella vista a 32 bit,
//     WOW6432Node, su Windows a 64 bit), sotto HKEY_CURRENT_USER quando è installato per
//     il solo utente. Ogni radice si legge nelle tre viste del registro, come fa
//     sistema::leggi_registro.
//  2. In quella chiave, `pv` è la versione installata ("a.b.c.d", quattro numeri decimali)
//     e `location` la cartella dell'applicazione. Una versione vuota, "0.0.0.0" (il
//     segno che lascia una disinstallazione), malformata o più vecchia di
//     VERSIONE_MINIMA non conta.
//  3. La libreria del runtime è
//     <location>\<pv>\EBWebView\<architettura>\EmbeddedBrowserWebView.dll,
//     con l'architettura di questo programma (x64, x86 o arm64); deve esserci ed essere un file.
//     Una dichiarazione senza la libreria non conta (un runtime disinstallato a metà).
//  4. Fra le dichiarazioni che contano (al più una per radice) vince la versione più alta;
//     a pari versione, quella della macchina.
//
// Avviare il runtime è poi compito di motore() e di crea(): motore() carica la libreria
// trovata e ne prende l'ingresso che crea l'ambiente (webview2::INGRESSO_AMBIENTE); crea()
// lo chiama con una cartella dei dati dell'utente propria del programma.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace finestra::webview2 {

using Versione = std::array<std::uint32_t, 4>;

// La versione più vecchia che lo strato accetta: la prima versione stabile del runtime,
// che ha tutte le interfacce che lo strato chiama.
inline constexpr Versione VERSIONE_MINIMA{86, 0, 616, 0};

inline constexpr std::string_view CHIAVE_CLIENT =
    "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// "a.b.c.d" con quattro numeri decimali (ognuno di al più nove cifre, senza segno né
// spazi); nulla per ogni altro testo.
std::optional<Versione> leggi_versione(std::string_view testo);

struct Runtime {
    std::string versione;            // il testo di `pv`
    std::filesystem::path libreria;  // EmbeddedBrowserWebView.dll
};

// Applica la regola qui sopra al registro di questo processo. Nulla quando non c'è un
// runtime che conti. Non lancia.
std::optional<Runtime> trova_runtime();

}  // namespace finestra::webview2
