// Stampa per la prova dell'uscita: testo non ASCII, byte non validi, una deviazione con
// una riga che deve comunque arrivare all'uscita vera, una riga sull'errore standard.
#include "piattaforma/sistema/uscita.h"

int main() {
    sistema::prepara_console();
    sistema::stampa("città: «è» — ✓ 😀");
    sistema::scrivi("senza a capo|");
    sistema::scrivi("\xff\xfe");
    sistema::stampa("");
    {
        sistema::DeviaUscita via([](std::string_view) {});
        sistema::stampa("catturata");
        sistema::stampa_originale("originale: ò");
    }
    sistema::stampa_errore("errore: è «x»");
    sistema::stampa("fine");
    return 0;
}
