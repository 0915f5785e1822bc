#include "tools/serializzato/serializzato.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "piattaforma/base/errore.h"
#include "piattaforma/base/memoria.h"
#include "piattaforma/testo/testo.h"

namespace serializzato {

namespace {

constexpr std::uint32_t VERSIONE = 22;
constexpr std::int64_t PASSO_MASSIMO = 65536;
constexpr std::size_t MISURA_INTESTAZIONE = 48;

// Le voci della tabella di un file (quelle di _voce_tabella dei suoi oggetti),
// nell'ordine della tabella o per path_id. Si leggono dalla struttura del file,
// senza copiarne i byte.
Byte tabella_di(const asset::StrutturaFile& f, bool per_path_id) {
    std::vector<const asset::VoceOggetto*> voci;
    voci.reserve(f.metadati.oggetti.size());
    for (const asset::VoceOggetto& v : f.metadati.oggetti) voci.push_back(&v);
    if (per_path_id) {
        std::stable_sort(voci.begin(), voci.end(),
                         [](const asset::VoceOggetto* a, const asset::VoceOggetto* b) {
                             return a->path_id < b->path_id;
                         });
    }
    binario::Scrittore s(voci.size() * asset::DIMENSIONE_VOCE);
    for (const asset::VoceOggetto* v : voci) asset::scrivi_voce(s, *v);
    return std::move(s).prendi();
}

// riallinea su byte posseduti: quando non c'è niente da inserire si
// riscrivono solo i due campi, senza copiare il file.
void riallinea_in_posto(Byte& rifatto, VistaByte originale) {
    const Intestazione o = intestazione(originale);
    const Intestazione r = intestazione(rifatto);
    if (o.versione != r.versione) {
        throw ErroreValore("versioni diverse: " + std::to_string(o.versione) + " contro " +
                           std::to_string(r.versione));
    }
    const std::int64_t passo = allineamento_dedotto(originale);
    const std::int64_t vecchio = r.data_offset;
    if (vecchio < static_cast<std::int64_t>(MISURA_INTESTAZIONE) ||
        static_cast<std::uint64_t>(vecchio) > rifatto.size()) {
        throw ErroreFormato("data_offset " + std::to_string(vecchio) + " fuori dal file salvato (" +
                            std::to_string(rifatto.size()) + " byte)");
    }
    const std::int64_t nuovo = (vecchio + passo - 1) / passo * passo;
    rifatto.insert(rifatto.begin() + vecchio, static_cast<std::size_t>(nuovo - vecchio), 0);
    binario::metti_u64_be(rifatto, 24, static_cast<std::uint64_t>(rifatto.size()));
    binario::metti_u64_be(rifatto, 32, static_cast<std::uint64_t>(nuovo));
}

void riordina_in_posto(Byte& dati) {
    const asset::StrutturaFile f = asset::leggi_struttura(dati, "da riordinare");
    const Byte attuale = tabella_di(f, false);

    // Le occorrenze della tabella attuale, senza sovrapposizioni. Una tabella
    // vuota compare in ogni posizione, fine compresa.
    std::size_t volte = 0;
    std::size_t trovata = 0;
    if (attuale.empty()) {
        volte = dati.size() + 1;
    } else {
        // La ricerca di string_view salta al primo byte della tabella (memchr) e confronta
        // il resto solo lì: sui 100 MB di un contenitore è molte volte più svelta di
        // Boyer-Moore-Horspool, che su una tabella piena di zeri e di byte piccoli avanza
        // di pochi byte per volta.
        const std::string_view tutto(reinterpret_cast<const char*>(dati.data()), dati.size());
        const std::string_view ago(reinterpret_cast<const char*>(attuale.data()), attuale.size());
        for (std::size_t da = tutto.find(ago); da != std::string_view::npos;
             da = tutto.find(ago, da + ago.size())) {
            if (volte == 0) trovata = da;
            ++volte;
        }
    }
    if (volte != 1) {
        throw ErroreValore(testo::formatta(
            "la tabella degli oggetti compare %d volte, non una: non so dove riscriverla", volte));
    }
    const Byte nuova = tabella_di(f, true);
    std::copy(nuova.begin(), nuova.end(), dati.begin() + static_cast<long>(trovata));
}

}  // namespace

Intestazione intestazione(VistaByte dati) {
    binario::Cursore c(dati, "intestazione");
    Intestazione h;
    c.vai(8);
    h.versione = c.u32_be();
    if (h.versione < VERSIONE) {
        throw ErroreValore(
            testo::formatta("questa unita' conosce solo la versione 22, trovata %d", h.versione));
    }
    c.vai(20);
    h.metadata_size = c.u32_be();
    h.file_size = c.i64_be();
    h.data_offset = c.i64_be();
    return h;
}

std::int64_t allineamento_dedotto(VistaByte originale) {
    const std::int64_t offset = intestazione(originale).data_offset;
    std::int64_t passo = 1;
    while (passo < PASSO_MASSIMO && offset % (passo * 2) == 0) passo *= 2;
    return passo;
}

namespace {

// Una copia di `dati` in una sola allocazione, con posto per `in_piu` byte inseriti poi.
Byte copia(VistaByte dati, std::size_t in_piu = 0) {
    Byte r;
    binario::riserva_grande(r, dati.size() + in_piu);
    r.assign(dati.begin(), dati.end());
    return r;
}

}  // namespace

Byte riallinea(VistaByte rifatto, VistaByte originale) {
    // Al massimo un passo di zeri in più: la copia non si sposta quando li inserisce.
    Byte r = copia(rifatto, static_cast<std::size_t>(PASSO_MASSIMO));
    riallinea_in_posto(r, originale);
    return r;
}

std::vector<std::int64_t> ordine_fisico(VistaByte dati_originali) {
    // Si legge solo la tabella degli oggetti: basta la struttura del file, letta
    // dalla libreria direttamente sui byte, senza copiarli.
    const asset::StrutturaFile f = asset::leggi_struttura(dati_originali, "originale");
    std::vector<const asset::VoceOggetto*> voci;
    voci.reserve(f.metadati.oggetti.size());
    for (const asset::VoceOggetto& v : f.metadati.oggetti) voci.push_back(&v);
    std::stable_sort(voci.begin(), voci.end(),
                     [](const asset::VoceOggetto* a, const asset::VoceOggetto* b) {
                         return a->inizio < b->inizio;
                     });
    std::vector<std::int64_t> ordine;
    ordine.reserve(voci.size());
    for (const asset::VoceOggetto* v : voci) ordine.push_back(v->path_id);
    return ordine;
}

Byte salva_come_originale(asset::Contenitore& file_serializzato, VistaByte dati_originali) {
    const std::vector<std::int64_t> fisico = ordine_fisico(dati_originali);
    // (path_id, posto nei dati dell'originale) in ordine di path_id: un solo array, non un
    // nodo per oggetto. Con un path_id ripetuto vale il primo posto, che l'ordinamento mette
    // davanti.
    std::vector<std::pair<std::int64_t, std::size_t>> posizione;
    posizione.reserve(fisico.size());
    for (std::size_t i = 0; i < fisico.size(); ++i) posizione.emplace_back(fisico[i], i);
    std::sort(posizione.begin(), posizione.end());

    std::vector<std::pair<std::size_t, std::int64_t>> noti;
    std::vector<std::int64_t> nuovi;
    // Gli oggetti arrivano di solito in ordine di path_id: si guarda prima la voce dopo
    // l'ultima trovata, e si cerca solo quando non è lei.
    std::size_t seguente = 0;
    for (const asset::Oggetto& o : file_serializzato.oggetti()) {
        const std::int64_t id = o.path_id();
        auto it =
            seguente < posizione.size() && posizione[seguente].first == id &&
                    (seguente == 0 || posizione[seguente - 1].first != id)
                ? posizione.begin() + static_cast<std::ptrdiff_t>(seguente)
                : std::lower_bound(posizione.begin(), posizione.end(), id,
                                   [](const auto& voce, std::int64_t p) { return voce.first < p; });
        if (it != posizione.end() && it->first == id) {
            noti.emplace_back(it->second, id);
            seguente = static_cast<std::size_t>(it - posizione.begin()) + 1;
        } else {
            nuovi.push_back(id);
        }
    }
    std::sort(noti.begin(), noti.end());
    std::sort(nuovi.begin(), nuovi.end());
    std::vector<std::int64_t> ordine;
    ordine.reserve(noti.size() + nuovi.size());
    for (const auto& [pos, id] : noti) ordine.push_back(id);
    ordine.insert(ordine.end(), nuovi.begin(), nuovi.end());

    // L'ordine vale per questo solo salvataggio: è un argomento, non un'impostazione.
    // Il passo dell'originale (almeno 16) arriva già al salvataggio: data_offset
    // esce uguale a quello che riallinea calcolerebbe, e riallinea non deve
    // copiare il file per inserire gli zeri.
    // La tabella esce già in ordine di path_id: nessuna seconda passata sul file salvato
    // per cercarla e riscriverla.
    const std::int64_t passo = allineamento_dedotto(dati_originali);
    Byte salvato = file_serializzato.salva(&ordine, static_cast<std::size_t>(passo), true);
    if (!nuovi.empty()) {
        throw ErroreValore(testo::formatta(
            "%d oggetti non stanno nell'ordine dell'originale: il file ha oggetti nuovi, e vanno "
            "collocati di proposito",
            nuovi.size()));
    }
    riallinea_in_posto(salvato, dati_originali);
    return salvato;
}

Byte _voce_tabella(const asset::Oggetto& oggetto, std::int64_t data_offset) {
    binario::Scrittore s(asset::DIMENSIONE_VOCE);
    s.i64_le(oggetto.path_id());
    s.i64_le(oggetto.inizio() - data_offset);
    s.u32_le(oggetto.dimensione());
    s.i32_le(oggetto.indice_tipo());
    return std::move(s).prendi();
}

Byte riordina_tabella_oggetti(VistaByte dati) {
    Byte r = copia(dati);
    riordina_in_posto(r);
    return r;
}

std::vector<OggettoElencato> elenco_oggetti(const asset::Contenitore& c) {
    std::vector<OggettoElencato> elenco;
    elenco.reserve(c.oggetti().size());
    for (const asset::Oggetto& o : c.oggetti())
        elenco.push_back({o.path_id(), o.inizio(), static_cast<std::int64_t>(o.dimensione())});
    return elenco;
}

Byte salva(const Salvataggio& salvataggio, asset::Contenitore& file_serializzato,
           VistaByte dati_originali) {
    return salvataggio ? salvataggio(file_serializzato, dati_originali)
                       : salva_come_originale(file_serializzato, dati_originali);
}

Istantanea::Istantanea(const asset::Contenitore& c) {
    voci_.reserve(c.oggetti().size());
    for (const asset::Oggetto& o : c.oggetti()) voci_.emplace_back(o.path_id(), o.byte_grezzi());
    // I giochi tengono la tabella in ordine di path_id: di solito non c'è niente da
    // ordinare. I path_id sono unici: il contenitore rifiuta i ripetuti.
    const auto per_path_id = [](const Voce& a, const Voce& b) { return a.first < b.first; };
    if (!std::is_sorted(voci_.begin(), voci_.end(), per_path_id))
        std::sort(voci_.begin(), voci_.end(), per_path_id);
}

std::optional<std::size_t> Istantanea::posizione(std::int64_t path_id) const {
    auto it = std::lower_bound(voci_.begin(), voci_.end(), path_id,
                               [](const Voce& v, std::int64_t p) { return v.first < p; });
    if (it == voci_.end() || it->first != path_id) return std::nullopt;
    return static_cast<std::size_t>(it - voci_.begin());
}

std::vector<std::int64_t> oggetti_cambiati(const Istantanea& prima,
                                           const asset::Contenitore& riletto,
                                           const std::function<bool(std::int64_t)>& toccato) {
    const auto voci = prima.voci();
    // Le voci dell'istantanea che `riletto` ha ancora: quelle che restano sono le
    // sparite, già in ordine crescente di path_id.
    std::vector<char> ritrovate(voci.size(), 0);
    std::vector<std::int64_t> cambiati;
    // Il riletto ha di solito la tabella nell'ordine dell'istantanea: si guarda prima la
    // voce dopo l'ultima ritrovata, e si cerca solo quando non è lei.
    std::size_t seguente = 0;
    for (const asset::Oggetto& o : riletto.oggetti()) {
        if (toccato(o.path_id())) continue;
        const auto i = seguente < voci.size() && voci[seguente].first == o.path_id()
                           ? std::optional<std::size_t>(seguente)
                           : prima.posizione(o.path_id());
        if (i) {
            ritrovate[*i] = 1;
            seguente = *i + 1;
        }
        const VistaByte ora = o.byte_grezzi();
        if (!i || !std::ranges::equal(ora, voci[*i].second)) cambiati.push_back(o.path_id());
    }
    for (std::size_t i = 0; i < voci.size(); ++i)
        if (!ritrovate[i] && !toccato(voci[i].first)) cambiati.push_back(voci[i].first);
    return cambiati;
}

std::vector<std::string> invarianti(VistaByte dati, std::span<const OggettoElencato> oggetti) {
    const Intestazione h = intestazione(dati);
    const auto lunghezza = static_cast<std::int64_t>(dati.size());
    std::vector<std::string> violate;
    if (h.file_size != lunghezza) {
        violate.push_back(
            testo::formatta("file_size dichiarata %d, lunghezza reale %d", h.file_size, lunghezza));
    }
    if (oggetti.empty()) return violate;
    std::int64_t fine = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> non_allineati;
    for (const OggettoElencato& o : oggetti) {
        fine = std::max(fine, o.inizio + o.dimensione);
        if (o.inizio % 8 != 0) non_allineati.push_back(o.path_id);
    }
    if (fine != lunghezza) {
        violate.push_back(
            testo::formatta("l'ultimo oggetto finisce a %d, il file a %d", fine, lunghezza));
    }
    if (!non_allineati.empty()) {
        violate.push_back(testo::formatta("%d oggetti non allineati a 8: %s", non_allineati.size(),
                                          testo::lista_primi(non_allineati, 5)));
    }
    return violate;
}

}  // namespace serializzato
