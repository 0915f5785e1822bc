// Costruttore di contenitori nuovi: metadati dati campo per campo e oggetti come
// byte. Lo usano la fucina del gioco di prova e le prove, per fare file con le
// forme che servono (alberi nel file, ordine fisico diverso dalla tabella,
// data_offset di ogni genere, esterni, tipi di script).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "piattaforma/asset/formato.h"
#include "piattaforma/asset/impaginazione.h"
#include "piattaforma/base/binario.h"

namespace asset {

class Costruttore {
  public:
    // Un contenitore vuoto: versione di Unity, piattaforma (19 = Windows a 64 bit),
    // alberi di tipo nel file o no.
    explicit Costruttore(std::string versione_unity = "2021.3.30f1", std::int32_t piattaforma = 19,
                         bool con_alberi = false);

    // Aggiunge un tipo e ne dà l'indice (quello delle voci degli oggetti). Con gli
    // alberi, il tipo deve averne uno.
    std::int32_t aggiungi_tipo(TipoSerializzato tipo);
    void aggiungi_tipo_riferimento(TipoSerializzato tipo);
    // Aggiunge un riferimento esterno e ne dà il file_id (1 il primo).
    std::int32_t aggiungi_esterno(Esterno esterno);
    void aggiungi_script(VoceScript script);
    void imposta_info_utente(std::string info) { metadati_.info_utente = std::move(info); }
    // L'intestazione: versione del formato (22 o più) e campo sconosciuto a 40.
    void imposta_versione_formato(std::uint32_t versione) { intestazione_.versione = versione; }
    void imposta_sconosciuto(std::int64_t valore) { intestazione_.sconosciuto = valore; }

    // Aggiunge un oggetto. Lancia ErroreValore se path_id c'è già o se il tipo non
    // esiste.
    void aggiungi_oggetto(std::int64_t path_id, std::int32_t indice_tipo, Byte dati);

    const Metadati& metadati() const { return metadati_; }

    // I byte del file. `ordine` è l'ordine fisico dei dati per path_id
    // (predefinito: crescente) e deve nominare ogni oggetto una volta; le
    // opzioni dicono dove va data_offset e se la tabella segue i dati o path_id.
    // Lancia ErroreValore per un ordine sbagliato o valori che non stanno nel formato.
    Byte salva(const std::vector<std::int64_t>* ordine = nullptr,
               const OpzioniImpaginazione& opzioni = {}) const;

    // Le opzioni che riproducono la forma dei file dei giochi: data_offset a un
    // multiplo di 16 e mai sotto 4096, tabella per path_id.
    static OpzioniImpaginazione come_i_giochi();

  private:
    Intestazione intestazione_;
    Metadati metadati_;
    std::vector<std::pair<std::int64_t, Byte>> dati_;
    std::unordered_set<std::int64_t> path_id_usati_;
};

}  // namespace asset
