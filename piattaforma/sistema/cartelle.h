// Cartelle di lavoro: crearne una temporanea nuova e toglierne una con tutto il
// contenuto, riprovando secondo un calendario di attese.
//
// Su Windows un file aperto da un altro programma (un antivirus, l'indicizzatore, il
// gioco) non si può cancellare; di solito lo lasciano andare in meno di un secondo,
// per questo la rimozione riprova. Una cartella che resta non è mai taciuta: chi
// chiama riceve il testo dell'ultimo guasto e lo riferisce.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sistema {

using Attesa = std::chrono::milliseconds;

// Le cartelle temporanee dei contenitori aperti da byte: 4 tentativi, 2 secondi in tutto.
inline constexpr std::array<Attesa, 4> ATTESE_TEMPORANEA{Attesa{200}, Attesa{400}, Attesa{600},
                                                         Attesa{800}};
// La cartella di lavoro dentro la cartella dei dati del gioco: 4 tentativi, 3 secondi.
inline constexpr std::array<Attesa, 4> ATTESE_LAVORO{Attesa{300}, Attesa{600}, Attesa{900},
                                                     Attesa{1200}};

// Crea una cartella nuova, vuota, nell'area temporanea del sistema (TMPDIR su POSIX,
// GetTempPathW su Windows) con un nome che comincia con `prefisso` seguito da caratteri
// casuali; su POSIX è leggibile solo dal proprietario. Chi la riceve la possiede e la
// toglie (rimuovi_albero). REQUIRES: `prefisso` è un nome semplice, senza separatori
// (altrimenti std::invalid_argument). Un guasto del sistema è un ErroreSistema.
std::filesystem::path cartella_temporanea(std::string_view prefisso);

// Toglie la cartella `cartella` con tutto ciò che contiene. Fa un tentativo per ogni
// attesa del calendario (uno solo se il calendario è vuoto) e dopo ogni tentativo
// fallito aspetta l'attesa corrispondente, anche dopo l'ultimo. Ogni tentativo toglie
// tutto ciò che può (i file in sola lettura compresi, dopo aver tolto l'attributo) e
// non segue i collegamenti simbolici né le giunzioni: toglie il collegamento, non ciò
// a cui punta.
//
// Risponde nulla quando la cartella non c'è più, o quando al percorso non c'è una
// cartella (niente, un file, un collegamento simbolico: sono lasciati come sono).
// Altrimenti il testo del primo guasto dell'ultimo tentativo, per esempio "non riesco
// a togliere C:\...\level0: <testo del sistema>". Non lancia per i guasti del sistema.
std::optional<std::string> rimuovi_albero(const std::filesystem::path& cartella,
                                          std::span<const Attesa> attese);

// I due passi di rimuovi_albero, sostituibili per provare il calendario senza un file
// davvero bloccato. Un passo vuoto è quello vero: `togli` toglie l'albero e risponde
// nulla o il testo del guasto; `aspetta` dorme.
struct PassiRimozione {
    std::function<std::optional<std::string>(const std::filesystem::path&)> togli;
    std::function<void(Attesa)> aspetta;
};

// rimuovi_albero con i passi dati.
std::optional<std::string> rimuovi_albero_con(const std::filesystem::path& cartella,
                                              std::span<const Attesa> attese,
                                              const PassiRimozione& passi);

}  // namespace sistema
