// Le operazioni sui file dell'installazione e della disinstallazione, tutte da una
// porta sola.
//
// Ogni scrittura, rinomina, copia, collegamento, rimozione e impronta che il motore fa
// nella cartella dei dati del gioco passa da qui. Prima di farla si chiama la sonda
// (se c'è) con il genere di operazione e il percorso: le prove la usano per far
// fallire l'N-esima operazione (la sonda lancia) o per fermare il processo di colpo
// (la sonda esce), e controllano poi che il gioco sia rimasto intero. Nel programma
// la sonda è vuota: nessuna variabile d'ambiente né bandiera globale la accende.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "piattaforma/base/binario.h"

namespace installer {

enum class Operazione {
    scrivi,    // un file nuovo o sostituito (temporanei, marcatore, giornale, scheda)
    rinomina,  // una rinomina che sostituisce
    copia,     // una copia con i metadati (copie di sicurezza, ripristino)
    collega,   // un collegamento fisico (o la sua copia di ripiego)
    togli,     // un file o una cartella tolti
    impronta,  // l'impronta di un file letto dal disco
    permessi,  // un file reso scrivibile
    cartella,  // una cartella creata
};

// "scrivi", "rinomina", ... : per i messaggi delle prove.
std::string_view nome_operazione(Operazione o);

// Chiamata prima di ogni operazione; ciò che lancia arriva a chi ha chiamato il
// motore come un guasto di quell'operazione. Vuota = nessun controllo.
using Sonda = std::function<void(Operazione, const std::filesystem::path&)>;

// Le operazioni: ognuna chiama la sonda e poi la funzione vera di `sistema`, con i
// suoi guasti (ErroreSistema) che passano.
struct File {
    Sonda sonda;

    void scrivi_atomico(const std::filesystem::path& p, VistaByte dati) const;
    // Come scrivi_atomico, senza aspettare il disco: per i file della cartella di lavoro.
    void scrivi_lavoro(const std::filesystem::path& p, VistaByte dati) const;
    void rinomina(const std::filesystem::path& da, const std::filesystem::path& a) const;
    void copia(const std::filesystem::path& da, const std::filesystem::path& a) const;
    void collega(const std::filesystem::path& da, const std::filesystem::path& a) const;
    // Vero se c'era un file e l'ha tolto.
    bool togli(const std::filesystem::path& p) const;
    std::string impronta(const std::filesystem::path& p) const;
    void rendi_scrivibile(const std::filesystem::path& p) const;
    void crea_cartella(const std::filesystem::path& p) const;
    // Solo la sonda, per un'operazione fatta da altri (la rimozione a tentativi).
    void annuncia(Operazione o, const std::filesystem::path& p) const;
};

}  // namespace installer
