// Salvataggio che conserva la forma di un file serializzato di Unity, e le
// invarianti del formato che ogni passo della catena ricontrolla.
//
// Il salvataggio della libreria (asset::Contenitore::salva) scrive data_offset
// subito dopo i metadati e dati e tabella in un solo ordine. I file dei giochi
// invece hanno data_offset allineato più largo (spesso 4096) e a volte i dati in
// un ordine fisico diverso da quello della tabella. salva_come_originale chiude
// entrambe le differenze, così un salvataggio senza cambiamenti ridà il file
// originale byte per byte. Il modulo legge e scrive solo l'intestazione e la
// tabella degli oggetti; il resto è della libreria.
//
// Nessuna funzione scrive file: tutte ritornano byte. Ogni rifiuto è un
// ErroreValore con il messaggio del modulo.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "piattaforma/asset/contenitore.h"
#include "piattaforma/base/binario.h"

namespace serializzato {

// I campi dell'intestazione che servono qui (big-endian nel file).
struct Intestazione {
    std::uint32_t versione = 0;
    std::uint32_t metadata_size = 0;
    std::int64_t file_size = 0;
    std::int64_t data_offset = 0;
};

// L'intestazione di `dati`. Le versioni dopo la 22 si leggono con la stessa
// disposizione. Lancia ErroreValore "questa unita' conosce solo la versione 22,
// trovata %d" per le versioni precedenti; ErroreFormato se i dati sono più corti
// dell'intestazione.
Intestazione intestazione(VistaByte dati);

// Il passo di allineamento dei dati dell'originale: la più grande potenza di due,
// al massimo 65536, che divide il suo data_offset (65536 se è 0).
std::int64_t allineamento_dedotto(VistaByte originale);

// `rifatto` con i dati spostati in blocco al passo dell'originale: zeri inseriti
// a data_offset fino al suo multiplo del passo, file_size e data_offset
// riscritti. La tabella tiene posizioni relative a data_offset, quindi resta
// valida. Lancia "versioni diverse: <originale> contro <rifatto>" se le versioni
// differiscono.
Byte riallinea(VistaByte rifatto, VistaByte originale);

// I path_id degli oggetti di `dati_originali` per inizio crescente (a parità,
// nell'ordine della tabella).
std::vector<std::int64_t> ordine_fisico(VistaByte dati_originali);

// Salva `file_serializzato` (aperto dai byte `dati_originali` o dal loro file, e
// poi cambiato) con i dati nell'ordine fisico dell'originale, allineati al suo
// passo e con la tabella in ordine di path_id. Un oggetto che l'originale non ha
// fa rifiutare il salvataggio: "%d oggetti non stanno nell'ordine
// dell'originale: il file ha oggetti nuovi, e vanno collocati di proposito".
Byte salva_come_originale(asset::Contenitore& file_serializzato, VistaByte dati_originali);

// Il salvataggio che conserva la forma come lo ricevono i passi della catena: vuoto
// vuol dire salva_come_originale. Darne un altro serve a vedere fermarsi i controlli
// che seguono il salvataggio quando i byte ricostruiti sono guasti di proposito.
using Salvataggio = std::function<Byte(asset::Contenitore&, VistaByte dati_originali)>;

// `salvataggio` applicato a `file_serializzato`, o salva_come_originale se è vuoto.
Byte salva(const Salvataggio& salvataggio, asset::Contenitore& file_serializzato,
           VistaByte dati_originali);

// I 24 byte della voce di tabella di `oggetto` in un file con quel data_offset:
// path_id i64, inizio - data_offset i64, dimensione u32, indice del tipo i32,
// little-endian.
Byte _voce_tabella(const asset::Oggetto& oggetto, std::int64_t data_offset);

// `dati` con la tabella degli oggetti in ordine di path_id crescente; i dati non
// si toccano. La tabella attuale si cerca nei byte del file: se non compare
// esattamente una volta (anche: un file senza oggetti, la cui tabella vuota
// compare ovunque) rifiuta con "la tabella degli oggetti compare %d volte, non
// una: non so dove riscriverla".
Byte riordina_tabella_oggetti(VistaByte dati);

// Un oggetto di un contenitore rifatto: path_id, inizio assoluto, dimensione.
struct OggettoElencato {
    std::int64_t path_id = 0;
    std::int64_t inizio = 0;
    std::int64_t dimensione = 0;
};

// L'elenco degli oggetti di un contenitore aperto, nell'ordine della tabella.
std::vector<OggettoElencato> elenco_oggetti(const asset::Contenitore& c);

// L'istantanea degli oggetti di un contenitore prima dei cambiamenti: i byte di ogni
// oggetto per path_id, come viste nei byte del contenitore, che il chiamante tiene
// validi e immutati finché l'istantanea serve. Un solo array in ordine di path_id:
// nessuna allocazione per oggetto, anche con decine di migliaia di oggetti.
class Istantanea {
  public:
    using Voce = std::pair<std::int64_t, VistaByte>;

    Istantanea() = default;
    // I byte attuali (byte_grezzi) di ogni oggetto di `c`.
    explicit Istantanea(const asset::Contenitore& c);

    std::size_t size() const { return voci_.size(); }
    // La posizione in voci() dell'oggetto `path_id`, o nullopt se l'istantanea non lo ha.
    std::optional<std::size_t> posizione(std::int64_t path_id) const;
    // Le voci in ordine crescente di path_id.
    std::span<const Voce> voci() const { return voci_; }

  private:
    std::vector<Voce> voci_;
};

// I path_id degli oggetti che `riletto` non ha più uguali all'istantanea, saltando
// quelli per cui `toccato` risponde vero: prima, nell'ordine della tabella di
// `riletto`, quelli con byte diversi o che l'istantanea non ha; poi, in ordine
// crescente, quelli dell'istantanea che `riletto` non ha più.
std::vector<std::int64_t> oggetti_cambiati(const Istantanea& prima,
                                           const asset::Contenitore& riletto,
                                           const std::function<bool(std::int64_t)>& toccato);

// Le invarianti violate da `dati` e dal suo elenco di oggetti, come testi nell'ordine
// in cui si trovano; vuoto se valgono tutte. Fallisce solo sulla versione
// dell'intestazione, come intestazione().
std::vector<std::string> invarianti(VistaByte dati, std::span<const OggettoElencato> oggetti);

}  // namespace serializzato
