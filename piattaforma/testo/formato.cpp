// Il formattatore dei messaggi e le forme di elenco e di coppia.
#include <algorithm>
#include <stdexcept>

#include "piattaforma/testo/testo.h"

namespace testo {

namespace {

// Un limite alla larghezza di colonna: un modello con un numero enorme è un
// errore di programmazione, non una richiesta di memoria.
constexpr std::size_t LARGHEZZA_MASSIMA = 1000;

// The callers count on this never returning: the code after each check goes on as if the check had
// passed, for instance by reading modello[j].
[[noreturn]] void errore_modello(std::string_view modello, const std::string& che_cosa) {
    throw std::logic_error("formatta: " + che_cosa + " nel modello \"" + std::string(modello) +
                           "\"");
}

// Riempie `valore` fino a `larghezza` punti di codice.
void allinea(std::string& out, std::string_view valore, std::size_t larghezza, bool a_sinistra,
             bool zeri) {
    const std::size_t punti = punti_codice(valore);
    // The comparison comes before the subtraction because the sizes are unsigned: a value wider
    // than the column would wrap to an enormous padding.
    const std::size_t mancanti = punti < larghezza ? larghezza - punti : 0;
    // Left alignment is tested first, so it wins over zeros: "%-04d" with 5 gives "5" and three
    // spaces.
    if (a_sinistra) {
        out.append(valore);
        out.append(mancanti, ' ');
    } else if (zeri && !valore.empty() && valore.front() == '-') {
        // With width 4, -5 has two columns missing and becomes "-005".
        out.push_back('-');  // gli zeri vanno dopo il segno
        out.append(mancanti, '0');
        out.append(valore.substr(1));
    } else {
        out.append(mancanti, zeri ? '0' : ' ');
        out.append(valore);
    }
}

}  // namespace

// The type is not checked here: a text argument would come out as "0", so formatta_argomenti tests
// e_testo before calling.
std::string Argomento::decimale() const {
    if (tipo_ == Tipo::con_segno) return std::to_string(con_segno_);
    return std::to_string(senza_segno_);
}

std::string Argomento::esadecimale() const {
    static constexpr char CIFRE[] = "0123456789ABCDEF";
    const bool negativo = tipo_ == Tipo::con_segno && con_segno_ < 0;
    std::uint64_t v = 0;
    // The magnitude is taken in unsigned arithmetic because negating the smallest std::int64_t
    // would overflow; that value gives "-8000000000000000", and -255 gives "-FF".
    if (tipo_ == Tipo::con_segno)
        v = negativo ? 0 - static_cast<std::uint64_t>(con_segno_)
                     : static_cast<std::uint64_t>(con_segno_);
    else
        v = senza_segno_;
    std::string cifre;
    // The body runs at least once, so zero yields "0" and not an empty text.
    do {
        cifre.insert(cifre.begin(), CIFRE[v & 0xF]);
        v >>= 4;
    } while (v != 0);
    return negativo ? "-" + cifre : cifre;
}

std::string formatta_argomenti(std::string_view modello, std::span<const Argomento> argomenti) {
    std::string out;
    out.reserve(modello.size() + 16 * argomenti.size());
    std::size_t prossimo = 0;
    std::size_t i = 0;
    while (i < modello.size()) {
        const std::size_t pct = modello.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(modello.substr(i));
            break;
        }
        out.append(modello.substr(i, pct - i));
        std::size_t j = pct + 1;
        // This comes before flags and width, so "%%" uses up no argument. In "%5%" the second sign
        // is read as a conversion and rejected.
        if (j < modello.size() && modello[j] == '%') {
            out.push_back('%');
            i = j + 1;
            continue;
        }
        bool a_sinistra = false, zeri = false;
        // Zeros before the width are flags, not digits: "%04X" sets zeri and then reads 4. The two
        // flags can come in any order and repeat.
        for (; j < modello.size() && (modello[j] == '-' || modello[j] == '0'); ++j) {
            if (modello[j] == '-')
                a_sinistra = true;
            else
                zeri = true;
        }
        std::size_t larghezza = 0;
        for (; j < modello.size() && modello[j] >= '0' && modello[j] <= '9'; ++j) {
            larghezza = larghezza * 10 + static_cast<std::size_t>(modello[j] - '0');
            // Testing after each digit also keeps the product from overflowing: larghezza is at
            // most 1000 when the next digit multiplies it.
            if (larghezza > LARGHEZZA_MASSIMA) errore_modello(modello, "larghezza fuori misura");
        }
        if (j >= modello.size()) errore_modello(modello, "segnaposto incompleto");
        const char conversione = modello[j];
        i = j + 1;
        // Rejecting other letters here leaves 'r' as the only one that reaches the default branch
        // below.
        if (conversione != 's' && conversione != 'd' && conversione != 'r' && conversione != 'X')
            errore_modello(modello, std::string("conversione sconosciuta '%") + conversione + "'");
        if (prossimo >= argomenti.size()) errore_modello(modello, "argomenti troppo pochi");
        const Argomento& a = argomenti[prossimo++];
        std::string valore;
        switch (conversione) {
            case 's':
                if (!a.e_testo()) errore_modello(modello, "%s riceve un intero");
                allinea(out, a.testo(), larghezza, a_sinistra, false);
                // This continues the outer loop and skips the shared allinea at the bottom. The
                // text has already been aligned, with spaces even for "%05s".
                continue;
            case 'd':
                if (a.e_testo()) errore_modello(modello, "%d riceve un testo");
                valore = a.decimale();
                break;
            case 'X':
                if (a.e_testo()) errore_modello(modello, "%X riceve un testo");
                valore = a.esadecimale();
                break;
            default:  // 'r'
                valore = a.e_testo() ? letterale(a.testo()) : a.decimale();
                zeri = false;  // lo zero vale solo per %d e %X
                break;
        }
        allinea(out, valore, larghezza, a_sinistra, zeri);
    }
    // Surplus arguments can be known only once the whole model has been read, so even a model
    // without placeholders fails here if it was given any.
    if (prossimo != argomenti.size()) errore_modello(modello, "argomenti di troppo");
    return out;
}

namespace {

void aggiungi_elemento(std::string& out, const Elemento& e) {
    if (const auto* t = std::get_if<std::string>(&e))
        out += letterale(*t);
    else
        out += std::to_string(std::get<std::int64_t>(e));
}

template <typename T>
std::string elenco(const std::vector<T>& v, std::size_t n) {
    std::string out = "[";
    // An n beyond the end means the whole vector. Nothing marks what was left out: three texts
    // with n = 2 give "['a', 'b']".
    const std::size_t quanti = std::min(n, v.size());
    for (std::size_t k = 0; k < quanti; ++k) {
        if (k > 0) out += ", ";
        // The branch is chosen at compile time from the element type; what remains for the last
        // one is Elemento, whose type is known only at run time.
        if constexpr (std::is_same_v<T, std::string>)
            out += letterale(v[k]);
        else if constexpr (std::is_same_v<T, std::int64_t>)
            out += std::to_string(v[k]);
        else
            aggiungi_elemento(out, v[k]);
    }
    out += "]";
    return out;
}

}  // namespace

std::string unisci(const std::vector<std::string>& v, std::string_view separatore,
                   std::size_t quanti) {
    std::string s;
    // The default for quanti is the largest std::size_t, so v.size() is then the only limit. The
    // separator goes before each text but the first, leaving none at the end.
    for (std::size_t i = 0; i < v.size() && i < quanti; ++i) {
        if (i) s += separatore;
        s += v[i];
    }
    return s;
}

std::string lista(const std::vector<std::string>& v) {
    return elenco(v, v.size());
}
std::string lista(const std::vector<std::int64_t>& v) {
    return elenco(v, v.size());
}
std::string lista(const std::vector<Elemento>& v) {
    return elenco(v, v.size());
}
std::string lista_primi(const std::vector<std::string>& v, std::size_t n) {
    return elenco(v, n);
}
std::string lista_primi(const std::vector<std::int64_t>& v, std::size_t n) {
    return elenco(v, n);
}
std::string lista_primi(const std::vector<Elemento>& v, std::size_t n) {
    return elenco(v, n);
}

// A text a and the number 3 give "('a', 3)".
std::string coppia(const Elemento& a, const Elemento& b) {
    std::string out = "(";
    aggiungi_elemento(out, a);
    out += ", ";
    aggiungi_elemento(out, b);
    out += ")";
    return out;
}

}  // namespace testo
