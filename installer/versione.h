// Le versioni della traduzione: quella del pacchetto che questo programma porta e quella
// scritta nel marcatore dall'installazione che c'è. Il membro `versione` è un valore JSON
// qualunque (il pacchetto lo copia nel marcatore così com'è); si confrontano solo due versioni
// fatte di numeri separati da punti ("1", "1.2", "1.10.3", anche come numero JSON 1.2):
// ogni altra forma ("sviluppo", null, un oggetto) non si confronta, e allora nessuna delle
// due è "più nuova".
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace installer {

// -1 quando `a` è più vecchia di `b`, 0 quando sono la stessa, 1 quando è più nuova;
// nulla quando una delle due non ha la forma a numeri e punti. Le parti mancanti valgono
// 0 ("1.2" == "1.2.0"); una parte oltre 9 cifre rende la versione non confrontabile.
std::optional<int> confronta_versioni(const nlohmann::ordered_json& a,
                                      const nlohmann::ordered_json& b);

// La versione come testo da mostrare: il testo com'è, un numero nella sua forma JSON;
// nulla per null, un membro mancante o un testo vuoto.
std::optional<std::string> testo_versione(const nlohmann::ordered_json& v);

}  // namespace installer
