// Servizi generali sul testo: UTF-8, la forma letterale fra virgolette dei messaggi,
// il formattatore dei messaggi, le forme di elenco e di coppia, le forme JSON,
// il foglio separato da tabulazioni, Base64, i tipi media e i fatti Unicode.
//
// Il testo è sempre std::string in UTF-8; i byte non validi che un nome può
// contenere si conservano come punti di codice U+DC80..U+DCFF (uno per byte) nelle
// funzioni "tolleranti", così un nome qualsiasi fa andata e ritorno senza perdite.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "piattaforma/base/binario.h"
#include "piattaforma/base/errore.h"

namespace testo {

// ---------------------------------------------------------------------------
// UTF-8

// Vero se `s` è UTF-8 valido in senso stretto: niente forme troppo lunghe, niente
// surrogati U+D800..U+DFFF, niente oltre U+10FFFF, niente sequenze troncate.
bool utf8_valido(std::string_view s);

// La posizione del primo byte che non fa parte di una sequenza valida in senso
// stretto (le regole di utf8_valido), o nulla se `s` è tutto valido.
std::optional<std::size_t> primo_byte_non_utf8(std::string_view s);

// Decodifica stretta (regole di utf8_valido); std::nullopt se `s` non è valido.
std::optional<std::u32string> decodifica_utf8(std::string_view s);

// Decodifica tollerante: ogni byte che non fa parte di una sequenza valida diventa
// il punto di codice U+DC00 + byte (U+DC80..U+DCFF). Non fallisce mai.
std::u32string decodifica_tollerante(std::string_view s);

// Codifica in UTF-8. I punti U+DC80..U+DCFF tornano il singolo byte originale
// (inverso di decodifica_tollerante); gli altri surrogati e i valori oltre
// U+10FFFF, che nessuna decodifica produce, diventano U+FFFD.
std::string codifica_utf8(std::u32string_view s);

// Numero di punti di codice di `s`; ogni byte non valido conta uno.
std::size_t punti_codice(std::string_view s);

// I primi `n` punti di codice di `s` (con la stessa regola per i byte non validi):
// un prefisso di `s` che non taglia mai una sequenza valida.
std::string_view primi_punti(std::string_view s, std::size_t n);

// ---------------------------------------------------------------------------
// Forma letterale fra virgolette (%r dei messaggi)

// `s` fra apici singoli, o fra doppi apici quando contiene un apice singolo e
// nessun doppio apice. Dentro: la barra rovescia raddoppiata, l'apice che racchiude
// preceduto da una barra, tab/a capo/ritorno come \t \n \r, gli altri caratteri non
// stampabili come \xHH, \uHHHH o \UHHHHHHHH (esadecimale minuscolo, la forma più
// corta che basta), i caratteri stampabili non ASCII così come sono. I byte non
// validi in UTF-8 appaiono come \udcHH (il loro punto di codice tollerante).
std::string letterale(std::string_view s);

// Vero se il carattere è stampabile: non appartiene alle categorie Cc, Cf, Cs,
// Co, Cn, Zl, Zp, Zs, tranne lo spazio ASCII che è stampabile.
bool stampabile(char32_t c);

// ---------------------------------------------------------------------------
// Formattatore dei messaggi

// Un argomento del formattatore: un testo (non posseduto: vive quanto la chiamata)
// o un intero. Si costruisce implicitamente da std::string, std::string_view,
// const char* (REQUIRES: non nullo) e da ogni tipo intero tranne bool e i tipi
// carattere (che sarebbero ambigui: il loro uso non compila).
class Argomento {
  public:
    Argomento(std::string_view t) : testo_(t), tipo_(Tipo::testo) {}
    Argomento(const std::string& t) : testo_(t), tipo_(Tipo::testo) {}
    Argomento(const char* t) : testo_(t), tipo_(Tipo::testo) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
        Argomento(T v) {
        if constexpr (std::is_signed_v<T>) {
            tipo_ = Tipo::con_segno;
            con_segno_ = static_cast<std::int64_t>(v);
        } else {
            tipo_ = Tipo::senza_segno;
            senza_segno_ = static_cast<std::uint64_t>(v);
        }
    }

    bool e_testo() const { return tipo_ == Tipo::testo; }
    std::string_view testo() const { return testo_; }
    // Il valore in decimale (solo per gli interi).
    std::string decimale() const;
    // Il valore in esadecimale maiuscolo, con il segno meno se negativo.
    std::string esadecimale() const;

  private:
    enum class Tipo { testo, con_segno, senza_segno };
    std::string_view testo_;
    std::int64_t con_segno_ = 0;
    std::uint64_t senza_segno_ = 0;
    Tipo tipo_ = Tipo::testo;
};

// Formatta `modello` con gli argomenti già avvolti. Vedi formatta.
std::string formatta_argomenti(std::string_view modello, std::span<const Argomento> argomenti);

// Formattazione in stile printf dei messaggi del programma:
//   %s  un testo                      %d  un intero in decimale
//   %-Ns / %-Nd  allineati a sinistra in N colonne
//   %Ns / %Nd    allineati a destra in N colonne
//   %04X / %X    esadecimale maiuscolo (0 = riempie di zeri)
//   %r  un testo nella forma letterale, un intero in decimale
//   %%  un segno di percentuale
// Le colonne contano punti di codice, non byte; un valore più lungo non si tronca.
// Un testo per %d/%X, un intero per %s, un modello malformato, argomenti troppo
// pochi o di troppo: std::logic_error (un errore di programmazione, non dell'utente).
template <typename... Args>
std::string formatta(std::string_view modello, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return formatta_argomenti(modello, {});
    } else {
        const Argomento argomenti[] = {Argomento(args)...};
        return formatta_argomenti(modello, argomenti);
    }
}

// ---------------------------------------------------------------------------
// Forme di elenco e di coppia

using Elemento = std::variant<std::string, std::int64_t>;

// "[" elementi separati da ", " "]": i testi nella forma letterale, gli interi in
// decimale; "[]" quando l'elenco è vuoto.
std::string lista(const std::vector<std::string>& v);
std::string lista(const std::vector<std::int64_t>& v);
std::string lista(const std::vector<Elemento>& v);

// Come lista, ma solo con i primi `n` elementi (i messaggi ne mostrano pochi).
std::string lista_primi(const std::vector<std::string>& v, std::size_t n);
std::string lista_primi(const std::vector<std::int64_t>& v, std::size_t n);
std::string lista_primi(const std::vector<Elemento>& v, std::size_t n);

// I primi `quanti` testi di `v` così come sono, separati da `separatore`.
std::string unisci(const std::vector<std::string>& v, std::string_view separatore,
                   std::size_t quanti = static_cast<std::size_t>(-1));

// "(" a ", " b ")" con le stesse regole degli elementi di lista.
std::string coppia(const Elemento& a, const Elemento& b);

// ---------------------------------------------------------------------------
// JSON (sempre con l'ordine dei membri conservato)

// Le forme qui sotto non falliscono mai su un testo: un byte non valido in UTF-8
// (che un nome di file può contenere) si scrive \udcxx, come il suo punto di codice
// tollerante, e il risultato resta UTF-8 valido. Le stringhe seguono le regole di
// JSON: \" \\ \b \f \n \r \t e \u00xx per gli altri caratteri di controllo.
// Un valore binario di nlohmann (che nessuna lettura produce): std::logic_error.

// Una riga: separatori ", " e ": ", caratteri non ASCII così come sono, ordine dei
// membri conservato, numeri come li scrive nlohmann.
std::string json_riga(const nlohmann::ordered_json& j);

// Un letterale di stringa JSON con ogni carattere non ASCII scritto \uxxxx (coppie
// di surrogati oltre U+FFFF, esadecimale minuscolo): il risultato è solo ASCII.
std::string json_stringa_ascii(std::string_view s);

// Come json_riga, ma ogni stringa (anche le chiavi) scritta come json_stringa_ascii:
// il risultato è solo ASCII. Per le righe mandate alla pagina.
std::string json_ascii(const nlohmann::ordered_json& j);

// La forma indentata del marcatore di installazione: un rientro di uno spazio per
// livello, ogni membro e ogni elemento su una riga sua, ": " fra nome e valore, ","
// a fine riga tranne l'ultima di ogni oggetto o elenco, caratteri non ASCII così
// come sono, "{}" e "[]" per i contenitori vuoti, nessun a capo dopo l'ultima
// parentesi. Le righe finiscono con "\n": chi scrive il file sceglie il fine riga.
std::string json_indentato(const nlohmann::ordered_json& j);

// ---------------------------------------------------------------------------
// Foglio separato da tabulazioni (convenzione comune dei fogli di calcolo)

using Riga = std::vector<std::string>;

// Scrive le righe separando i campi con tab e chiudendo ogni riga, l'ultima
// compresa, con un solo "\n". Un campo che contiene tab, doppio apice, CR o LF va
// fra doppi apici con i doppi apici interni raddoppiati; ogni altro campo resta
// com'è. Una riga fatta di un solo campo vuoto si scrive "" (altrimenti sarebbe una
// riga vuota, che la lettura salta); una riga senza campi diventa una riga vuota.
std::string scrivi_tsv(const std::vector<Riga>& righe);

// Legge un foglio: campi separati da tab, righe chiuse da LF, CRLF o CR, campi fra
// doppi apici con "" per un doppio apice e tab/a capo ammessi dentro; le righe
// vuote si saltano. Un BOM iniziale NON si toglie: resta nel primo campo.
// Un doppio apice aperto e mai chiuso: ErroreValore "foglio: doppio apice non
// chiuso alla riga N". Un doppio apice in mezzo a un campo non racchiuso resta un
// carattere normale, e dopo un apice di chiusura il campo continua senza apici.
std::vector<Riga> leggi_tsv(std::string_view testo);

// ---------------------------------------------------------------------------
// Base64 e tipi media

// Base64 con l'alfabeto standard e il riempimento "=".
std::string base64(VistaByte dati);

// Decodifica Base64 standard (riempimento obbligatorio, niente spazi): ErroreValore
// se il testo non è Base64 valido.
Byte base64_decodifica(std::string_view testo);

// Il tipo media di un file dalla sua estensione (dopo l'ultimo punto del nome,
// senza distinguere maiuscole e minuscole); "application/octet-stream" quando
// l'estensione non è nota o manca.
std::string tipo_media(std::string_view nome_file);
// Come tipo_media, ma std::nullopt quando l'estensione non è nota: per chi ha un
// suo tipo di ripiego.
std::optional<std::string> tipo_media_noto(std::string_view nome_file);

// Vero quando l'intestazione Content-Type `valore` dice esattamente application/json
// (senza badare a maiuscole), da solo o seguito da parametri dopo un ";"
// ("application/json; charset=utf-8"). "application/jsonfoo" o "text/json" no.
bool tipo_json(std::string_view valore);

// ---------------------------------------------------------------------------
// Indirizzi da consegnare al browser

// Vero per un indirizzo che si può consegnare al browser della persona: UTF-8 valido,
// schema http:// o https:// (senza badare a maiuscole), un host non vuoto, nessuna
// credenziale ("utente:parola@" prima dell'host), nessuno spazio, nessun carattere di
// controllo (C0, DEL, C1) e nessun controllo bidirezionale (U+061C, U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069), che farebbero leggere alla persona un indirizzo diverso
// da quello aperto o ne spezzerebbero la riga.
bool indirizzo_da_aprire(std::string_view indirizzo);

// ---------------------------------------------------------------------------
// Fatti Unicode (da una sola tabella generata dai dati del consorzio Unicode)

enum class Categoria : std::uint8_t {
    Cn,
    Lu,
    Ll,
    Lt,
    Lm,
    Lo,
    Mn,
    Mc,
    Me,
    Nd,
    Nl,
    No,
    Pc,
    Pd,
    Ps,
    Pe,
    Pi,
    Pf,
    Po,
    Sm,
    Sc,
    Sk,
    So,
    Zs,
    Zl,
    Zp,
    Cc,
    Cf,
    Cs,
    Co,
};

// La categoria generale di `c` (Cn per i punti non assegnati e oltre U+10FFFF).
Categoria categoria(char32_t c);
// Il nome a due lettere della categoria ("Lu", "Cn", ...).
std::string_view nome_categoria(Categoria k);
// La minuscola semplice di `c` (se stesso se non ne ha una).
char32_t minuscola(char32_t c);
// Vero se `c` è una lettera (L*) o ha un valore numerico (Nd, Nl, No).
bool lettera_o_cifra(char32_t c);

// Il testo in minuscolo, carattere per carattere con la mappatura semplice, più
// l'unica regola incondizionata a più caratteri (U+0130 diventa "i" e U+0307); il
// sigma finale non si distingue. I byte non validi restano come sono.
std::string minuscolo(std::string_view s);

}  // namespace testo
