// Aiuti delle prove: uno per piattaforma dove serve il sistema, e due sui percorsi.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "piattaforma/sistema/percorso.h"

namespace sistema::prova {

// Impedisce di togliere il file `file` finché vive: su Windows lo tiene aperto senza
// permettere la cancellazione (come fa un antivirus); su Linux lo rende immutabile
// (serve root, o CAP_LINUX_IMMUTABLE, e un file system che lo sappia fare). Nullo se
// qui non si può (allora la prova si salta).
class Blocco {
  public:
    virtual ~Blocco() = default;
};
std::unique_ptr<Blocco> blocca_cancellazione(const std::filesystem::path& file);

// Impedisce di leggere il file `file` finché vive: su Windows lo tiene aperto senza
// nessuna condivisione (come un programma che lo tiene per sé); su POSIX gli toglie ogni
// permesso, il che non ferma root. Nullo se qui non si può (allora la prova si salta).
std::unique_ptr<Blocco> blocca_lettura(const std::filesystem::path& file);

// Lancia l'eseguibile `programma` senza argomenti con l'uscita standard su un tubo e
// l'errore standard su un file; raccoglie i byte dei due e lo stato d'uscita.
struct Esito {
    std::string uscita;
    std::string errore;
    int stato = -1;
};
Esito esegui(const std::filesystem::path& programma, const std::filesystem::path& file_errore);

// Una cartella su un volume diverso da quello di `rispetto_a`, dove un collegamento
// fisico fallisce; nulla se non ce n'è una nota su questa macchina.
std::optional<std::filesystem::path> cartella_su_altro_volume(
    const std::filesystem::path& rispetto_a);

// I nomi delle voci di `cartella` (senza scendere), in UTF-8 e in ordine.
inline std::vector<std::string> nomi_in(const std::filesystem::path& cartella) {
    std::vector<std::string> nomi;
    for (const auto& voce : std::filesystem::directory_iterator(cartella))
        nomi.push_back(percorso_utf8(voce.path().filename()));
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

// Il percorso in UTF-8 come lo scrive Steam fra i doppi apici di libraryfolders.vdf:
// ogni barra rovesciata raddoppiata, "\"" per un doppio apice.
inline std::string raddoppiato(const std::filesystem::path& p) {
    std::string r;
    for (char c : percorso_utf8(p)) {
        if (c == '\\' || c == '"') r += '\\';
        r += c;
    }
    return r;
}

}  // namespace sistema::prova
