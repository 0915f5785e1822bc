// Il genere di un rifiuto dell'installazione o della disinstallazione.
//
// Il motore risponde con un testo italiano (o nulla se è riuscito); chi mostra
// l'esito, la pagina soprattutto, deve sapere di che genere è il rifiuto senza
// leggerne le parole: riscrivere una frase non deve cambiare la scheda dello stato.
// Il rifiuto di un'altra esecuzione che lavora sullo stesso gioco (`occupato`) e quello
// dello spazio sul disco (`spazio`) escono dal motore come Rifiuto (al_confine, qui sotto).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "piattaforma/base/errore.h"

namespace installer {

enum class TipoRifiuto {
    nessuno,                 // riuscito
    inglese_cambiato,        // l'inglese non è quello tradotto (aggiornamento del gioco)
    aggiornamento_parziale,  // il negozio ha riscritto solo una parte dei file
    diritti,                 // la cartella dei dati non si può scrivere
    file_in_uso,             // un file del gioco è aperto da un altro programma
    spazio,                  // non c'è spazio sul disco del gioco
    occupato,                // un altro installatore lavora sullo stesso gioco
    retrocessione,           // installata una traduzione più nuova di questa
    imprevisto,              // un guasto che nessun passo prevede
    altro,                   // un rifiuto previsto di altro genere
};

// Il nome stabile del genere ("inglese_cambiato", …; "nessuno"), per chi lo porta fuori
// dal programma: l'adattatore, la pagina.
inline std::string_view nome_rifiuto(TipoRifiuto t) {
    switch (t) {
        case TipoRifiuto::nessuno:
            return "nessuno";
        case TipoRifiuto::inglese_cambiato:
            return "inglese_cambiato";
        case TipoRifiuto::aggiornamento_parziale:
            return "aggiornamento_parziale";
        case TipoRifiuto::diritti:
            return "diritti";
        case TipoRifiuto::file_in_uso:
            return "file_in_uso";
        case TipoRifiuto::spazio:
            return "spazio";
        case TipoRifiuto::occupato:
            return "occupato";
        case TipoRifiuto::retrocessione:
            return "retrocessione";
        case TipoRifiuto::imprevisto:
            return "imprevisto";
        case TipoRifiuto::altro:
            return "altro";
    }
    return "altro";
}

// Un rifiuto previsto che porta il suo genere: lo lancia un passo del motore che sa
// di che genere è; chi lo cattura come ErroreValore ne legge solo il messaggio.
class Rifiuto : public ErroreValore {
  public:
    Rifiuto(TipoRifiuto tipo, const std::string& messaggio)
        : ErroreValore(messaggio), tipo_(tipo) {}
    TipoRifiuto tipo() const { return tipo_; }

  private:
    TipoRifiuto tipo_;
};

// Il confine del motore: esegue `corpo` (che risponde nulla o un testo); un Rifiuto
// `occupato` o `spazio` passa a chi chiama così com'è, con il suo genere (la riga di
// comando lo dice come un rifiuto, la pagina come uno stato suo); ogni altro Rifiuto
// diventa la risposta, il suo testo.
template <class Corpo>
std::optional<std::string> al_confine(Corpo&& corpo) {
    try {
        return corpo();
    } catch (const Rifiuto& r) {
        if (r.tipo() == TipoRifiuto::occupato || r.tipo() == TipoRifiuto::spazio) throw;
        return std::string(r.what());
    }
}

}  // namespace installer
