// Solo per le prove: mettere e togliere valori di testo nel registro di Windows (sotto
// wine), per provare la lettura e la ricerca del gioco sui valori veri dei negozi. Il
// programma non scrive mai nel registro: questo aiuto non entra nella sua libreria.
#pragma once

#include <string>
#include <string_view>

#include "piattaforma/sistema/registro.h"

namespace sistema::prova {

// Scrive il valore REG_SZ `valore` = `dati` nella chiave `chiave` (creata se manca)
// nella vista predefinita. Dove il registro non c'è: std::logic_error. Un guasto del
// registro: ErroreSistema.
void scrivi_registro(RadiceRegistro radice, std::string_view chiave, std::string_view valore,
                     std::string_view dati);

// Toglie il valore, se c'è (nessun guasto se manca). Dove il registro non c'è non fa nulla.
void togli_registro(RadiceRegistro radice, std::string_view chiave, std::string_view valore);

}  // namespace sistema::prova
