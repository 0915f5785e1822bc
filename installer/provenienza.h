// Chi ha scritto i tre contenitori che ci sono adesso: la domanda che l'installazione,
// la disinstallazione e lo stato si fanno prima di scrivere qualunque cosa.
//
// Dopo un'installazione il negozio (Steam, Epic) può aggiornare il gioco o "verificarne i
// file": rimette i contenitori della sua versione inglese e lascia dove sono il marcatore e
// le copie di sicurezza. Da quel momento le copie sono di una versione vecchia: rimetterle
// sopra il gioco lo renderebbe un miscuglio di due versioni. Per questo ogni contenitore si
// classifica per quello che porta, non per quello che il marcatore dice:
//   traduzione  l'impronta della traduzione: quella del marcatore (impronte_patch) o la
//               `patch` di un'edizione del pacchetto;
//   copia       l'impronta della sua copia di sicurezza (rimessa e non ancora tolta);
//   originale   l'impronta di un originale conosciuto: la `originale` di un'edizione o
//               quella del marcatore (impronte_originale);
//   altra       nessuna di queste: l'ha scritto qualcun altro (il negozio);
//   manca       il contenitore non c'è o non è un file.
//
// Il verdetto sui tre insieme:
//   nostra   tutti e tre portano la traduzione;
//   mista    alcuni sì e altri no (un aggiornamento a metà): non si tocca niente;
//   inglese  nessuno la porta, ed è provato: il marcatore leggibile dice le impronte della
//            traduzione, oppure ognuno è la sua copia o un originale conosciuto;
//   incerta  nessuno porta un'impronta conosciuta della traduzione, ma senza un marcatore
//            leggibile che le dica non si può escludere che siano la traduzione di una
//            copia mai vista: né rimettere le copie né toglierle è sicuro.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "installer/operazioni.h"

namespace installer {

enum class Provenienza { traduzione, copia, originale, altra, manca };
enum class Situazione { nostra, mista, inglese, incerta };

struct Quadro {
    // Nell'ordine di CONTENITORI.
    std::array<Provenienza, 3> contenitori{};
    Situazione situazione = Situazione::incerta;
    // Il marcatore c'è, si legge e dà l'impronta della traduzione di tutti e tre.
    bool registro_certo = false;
    // Ogni contenitore è identico alla sua copia di sicurezza.
    bool come_le_copie = false;

    // I nomi dei contenitori con quella provenienza, nell'ordine di CONTENITORI.
    std::vector<std::string> nomi(Provenienza p) const;
    // I nomi di quelli che non portano la traduzione.
    std::vector<std::string> non_tradotti() const;
};

// Classifica i contenitori della cartella dei dati `data` con la diagnosi `d` (diagnosi.h)
// di quella cartella e il pacchetto `c`. Le impronte vengono dalla diagnosi; solo quando un
// contenitore manca si misurano una per una quelle che ci sono, attraverso `file`. Non
// scrive niente; un file che c'è ma non si legge è un ErroreSistema.
Quadro classifica(const std::filesystem::path& data, const nlohmann::ordered_json& d,
                  const nlohmann::ordered_json& c, const File& file = {});

// Il testo del rifiuto di un aggiornamento a metà (Situazione::mista): quali portano
// ancora la traduzione, quali no, e che cosa fare.
std::string testo_aggiornamento_a_meta(const Quadro& q);

}  // namespace installer
