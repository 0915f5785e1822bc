// Supporto delle prove: ciò che una riga di comando o una chiamata stampa attraverso
// l'uscita del processo (sistema::DeviaUscita), per confrontarlo riga per riga.
//
// Solo per le prove. La stessa libreria (piattaforma_prova) porta con sé gli aiuti di
// piattaforma/sistema/prova_supporto.h (file bloccati, programmi lanciati).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace prova {

// Il codice d'uscita di una riga di comando e tutto ciò che ha stampato.
struct Esito {
    int codice = 0;
    std::string uscita;
};

// Esegue `esegui` (l'entrata di uno strumento, senza il nome del programma negli
// argomenti) con l'uscita del processo deviata in un testo. Le eccezioni passano.
Esito lancia(const std::function<int(const std::vector<std::string>&)>& esegui,
             const std::vector<std::string>& argomenti);

// Ciò che `chiamata` stampa, tutto in un testo. Le eccezioni passano.
std::string cattura(const std::function<void()>& chiamata);

}  // namespace prova
