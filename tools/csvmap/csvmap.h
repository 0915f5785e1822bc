// Il testo di catalogo TextMap: una voce per riga, chiave;"testo".
//
// È il formato dei cataloghi di testo del gioco, che il gioco stesso legge con la
// regola di analizza: la riga si taglia al primo punto e virgola, e dal valore si
// toglie un solo doppio apice per parte. Non esiste alcuna sequenza di fuga: un a
// capo dentro un testo è scritto come i due caratteri barra rovescia e n.
// Funzioni pure su testi: nessuno stato, nessun file.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

namespace csvmap {

// Una voce del catalogo: la chiave e il suo testo, entrambi UTF-8.
struct Voce {
    std::string chiave;
    std::string testo;

    friend bool operator==(const Voce&, const Voce&) = default;
    friend auto operator<=>(const Voce&, const Voce&) = default;
};

// Legge un testo di catalogo (già decodificato: UTF-8) e dà le voci nell'ordine
// del file. Le righe finiscono solo con LF; i CR in fondo a una riga si tolgono;
// le righe che restano vuote si saltano (una riga di soli spazi non è vuota).
// Chiave = tutto prima del primo ';', valore = tutto dopo, senza togliere spazi; se
// il valore ha almeno due caratteri e comincia e finisce con '"', quei due apici si
// tolgono, altrimenti il valore resta com'è. Chiavi ripetute danno voci ripetute.
// Una riga senza ';': ErroreValore "riga senza ';': %r" con i primi 60 caratteri
// (punti di codice) della riga nella forma letterale; non si restituisce nulla.
std::vector<Voce> analizza(std::string_view testo);

// Scrive le voci come chiave;"testo", una per riga, con un LF fra le righe e
// nessuno dopo l'ultima; niente si mette in fuga. Nessuna voce: testo vuoto.
// analizza(componi(v)) == v quando nessuna chiave contiene ';' o LF e nessun testo
// contiene LF o finisce con CR.
std::string componi(const std::vector<Voce>& voci);

}  // namespace csvmap
