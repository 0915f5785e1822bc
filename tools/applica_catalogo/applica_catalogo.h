// Il passo del catalogo: ricostruisce sharedassets0.assets con il testo di alcuni
// TextAsset (i cataloghi TextMap del gioco) sostituito da quello italiano dello
// stesso nome.
//
// Tutto il lavoro e ogni cancello stanno in costruisci, che il motore
// dell'installazione chiama direttamente sul contenitore intatto dell'utente: così
// l'installatore e la riga di comando applicano le stesse regole. costruisci lavora
// su byte in memoria e non scrive niente; chi lo chiama scrive il risultato solo
// dopo che è tornato, quindi un cancello che ferma non lascia nulla a metà.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "piattaforma/base/binario.h"
#include "tools/serializzato/serializzato.h"

namespace applica_catalogo {

// L'unico contenitore che questo passo ricostruisce.
inline constexpr std::string_view CONTENITORE = "sharedassets0.assets";

// Riceve una riga di avanzamento per chiamata; vuoto = silenzio.
using Narratore = std::function<void(const std::string&)>;

// Il resoconto di una ricostruzione.
struct Rapporto {
    std::int64_t sostituiti = 0;  // TextAsset sostituiti (quante sono le rese)
    std::int64_t voci = 0;        // voci di catalogo scritte, sommate su tutte le rese
    std::int64_t intatti = 0;     // oggetti del contenitore meno quelli sostituiti
    std::int64_t riletti = 0;     // sostituiti confermati rileggendo i byte ricostruiti
    bool operator==(const Rapporto&) const = default;
};

struct Risultato {
    Byte dati;  // il contenitore ricostruito
    Rapporto rapporto;
};

// Ricostruisce il contenitore `originale` (i byte del sharedassets0.assets intatto)
// sostituendo il testo di ogni TextAsset nominato in `nuovi` (nome esatto di
// m_Name -> byte UTF-8 del nuovo catalogo TextMap, scritti così come sono). Con due
// TextAsset dello stesso nome si sostituisce quello che viene dopo nell'ordine degli
// oggetti. Controlla, in quest'ordine: rese non vuote; ogni resa trova il suo
// TextAsset; ogni catalogo nuovo si legge e ha le stesse chiavi del vecchio nello
// stesso ordine; dopo il salvataggio che conserva la forma, gli oggetti non
// sostituiti sono identici byte per byte, la misura non scende sotto il 90%
// dell'originale, le invarianti del formato tengono e ogni TextAsset sostituito si
// rilegge uguale alla resa. Solo allora racconta una riga per TextAsset sostituito.
// Ogni cancello che ferma lancia ErroreValore con il suo messaggio; anche i guasti
// delle fondamenta (un catalogo vecchio che non è UTF-8 o non è un catalogo, un
// salvataggio che non conserva la forma) arrivano come ErroreValore loro. Non tocca
// file e non tiene stato fra una chiamata e l'altra. `salvataggio` (vuoto =
// serializzato::salva_come_originale) fa il salvataggio che conserva la forma.
Risultato costruisci(VistaByte originale, const std::map<std::string, Byte>& nuovi,
                     const Narratore& racconta = {},
                     const serializzato::Salvataggio& salvataggio = {});

// Le rese di una cartella: ogni voce che è un file regolare (le sottocartelle si
// saltano, i nomi che cominciano con un punto no), per nome di file (UTF-8, in
// ordine di punti di codice) -> i suoi byte. ErroreSistema se la cartella non si
// può elencare o un file non si legge.
std::map<std::string, Byte> leggi_rese(const std::filesystem::path& cartella);

// La riga di comando: contenitore di partenza (o la cartella del gioco), cartella
// delle rese, file di uscita. Risponde il codice d'uscita: 0 scritto, 1 fermo (un
// cancello, o un guasto del sistema come una cartella che non si legge o un'uscita
// che non si scrive: mai un file d'uscita a metà), 2 uso sbagliato.
int esegui(const std::vector<std::string>& argomenti);

}  // namespace applica_catalogo
