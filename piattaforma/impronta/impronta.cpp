#include "piattaforma/impronta/impronta.h"

#include "piattaforma/sistema/file.h"

namespace impronta {

std::string sha256(VistaByte dati) {
    Sha256 calcolo;
    calcolo.aggiungi(dati);
    return calcolo.fine();
}

std::string sha256_file(const std::filesystem::path& percorso) {
    Sha256 calcolo;
    sistema::leggi_a_pezzi(percorso, sistema::PEZZO_LETTURA,
                           [&](VistaByte pezzo) { calcolo.aggiungi(pezzo); });
    return calcolo.fine();
}

std::string corta(std::string_view impronta) {
    return std::string(impronta.substr(0, LUNGHEZZA_CORTA));
}

}  // namespace impronta
