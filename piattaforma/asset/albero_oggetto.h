// Lettura e scrittura dei byte di un oggetto attraverso il suo albero di tipo.
//
// Forma del valore (nlohmann::ordered_json):
//   foglia bool              true/false (un byte diverso da 0 e 1 resta un numero,
//                            così torna uguale)
//   foglie intere            numero intero (senza segno per i tipi UInt*)
//   float, double            numero; ogni schema di bit di un float, NaN compresi,
//                            torna identico
//   struttura                mappa dai nomi dei campi ai valori, nell'ordine dell'albero
//   vector, map, array       lista (le map come liste di {first, second})
//   array di foglie di 1 byte
//                            un valore binario (ordered_json::binary), letto in blocco
//   string                   std::string con i byte grezzi (non per forza UTF-8)
//   PPtr<...>                mappa {m_FileID, m_PathID}
//
// Allineamento: dopo un nodo con il flag 0x4000 (figli ed elementi compresi) si
// salta al prossimo multiplo di 4 contato dall'inizio dell'oggetto; in scrittura
// il salto si riempie di zeri.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "piattaforma/asset/piano.h"
#include "piattaforma/base/binario.h"

namespace asset {

// Massimo numero di elementi di un array i cui elementi possono occupare 0 byte
// (gli altri sono limitati dai byte che restano).
inline constexpr std::int64_t MAX_ELEMENTI_VUOTI = 65'536;

// Lettore di un oggetto: i byte non sono posseduti e devono vivere quanto lui.
// `contesto` compare in ogni errore (file, oggetto, tipo); le posizioni dei
// messaggi sono contate dall'inizio dell'oggetto.
class LettoreOggetto {
  public:
    LettoreOggetto(VistaByte dati, std::string contesto);

    // Legge il nodo `indice` del piano dalla posizione attuale. Lancia
    // ErroreFormato per byte mancanti o conteggi fuori misura.
    nlohmann::ordered_json leggi(const Piano& piano, std::uint32_t indice = 0);

    std::size_t posizione() const { return c_.posizione(); }
    std::size_t dimensione() const { return c_.dimensione(); }

  private:
    nlohmann::ordered_json leggi_foglia(Foglia f);
    nlohmann::ordered_json leggi_array(const Piano& p, const NodoPiano& n);
    // Il conteggio dell'array `n`, controllato contro i byte che restano.
    std::size_t conta(const Piano& p, const NodoPiano& n);

    binario::Cursore c_;
};

// Legge l'intero oggetto con la radice del piano. Lancia ErroreFormato anche
// quando l'albero non consuma esattamente tutti i byte, dicendo dove si è fermato.
nlohmann::ordered_json leggi_oggetto(const Piano& piano, VistaByte dati,
                                     const std::string& contesto);

// Scrive `valore` con la radice del piano. Lancia ErroreValore (con il percorso
// del campo) se manca un campo, se ce n'è uno che l'albero non conosce, se un
// valore non è del genere giusto o non sta nel suo campo.
Byte scrivi_oggetto(const Piano& piano, const nlohmann::ordered_json& valore,
                    const std::string& contesto, std::size_t riserva = 0);

// Conversioni esatte fra i bit di un float e il double che lo rappresenta nel
// valore: per i NaN il carico utile passa nei bit alti della mantissa del double,
// senza l'aritmetica che li renderebbe silenziosi.
double double_da_bit_float(std::uint32_t bit);
std::uint32_t bit_float_da_double(double d);

}  // namespace asset
