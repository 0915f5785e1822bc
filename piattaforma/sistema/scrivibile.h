// Se questo utente potrebbe creare file in una cartella, chiesto al sistema senza crearne:
// per chi guarda soltanto (lo stato del gioco) e non deve lasciare niente dietro di sé.
#pragma once

#include <filesystem>

namespace sistema {

// Nulla quando il sistema lascerebbe creare e togliere file in `cartella`; altrimenti
// ErroreSistema "non posso scrivere nella cartella <cartella>: <motivo>" con il codice del
// sistema (permessi, disco in sola lettura) e il percorso. Su POSIX faccessat con i
// diritti effettivi (W_OK | X_OK); su Windows l'apertura della cartella con i diritti di
// aggiungere e togliere file, che le ACL rifiutano. Non crea e non cambia niente.
void controlla_scrittura_cartella(const std::filesystem::path& cartella);

}  // namespace sistema
