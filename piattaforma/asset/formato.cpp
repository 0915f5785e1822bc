#include "piattaforma/asset/formato.h"

#include <algorithm>
#include <limits>
#include <string>

#include "piattaforma/asset/albero_binario.h"
#include "piattaforma/base/errore.h"

namespace asset {

namespace {

using binario::controlla_limite;
using binario::Cursore;

// Il limite di un conteggio: il minore fra il tetto fisso e quanti elementi di
// almeno `minimo` byte stanno nei byte che restano.
std::int64_t tetto(const Cursore& c, std::int64_t massimo, std::size_t minimo) {
    return std::min<std::int64_t>(massimo, static_cast<std::int64_t>(c.restanti() / minimo));
}

std::int32_t leggi_conteggio(Cursore& c, std::int64_t massimo, std::size_t minimo,
                             std::string_view che_cosa) {
    const std::size_t pos = c.posizione();
    const std::int32_t n = c.i32_le();
    controlla_limite(c, pos, n, tetto(c, massimo, minimo), che_cosa);
    return n;
}

Guid leggi_guid(Cursore& c) {
    Guid g;
    const VistaByte b = c.byte(g.size());
    std::copy(b.begin(), b.end(), g.begin());
    return g;
}

TipoSerializzato leggi_tipo(Cursore& c, bool con_alberi, bool di_riferimento) {
    TipoSerializzato t;
    t.class_id = c.i32_le();
    t.stripped = c.u8();
    t.indice_script = c.i16_le();
    if (t.ha_script_id()) t.script_id = leggi_guid(c);
    t.hash = leggi_guid(c);
    if (con_alberi) {
        t.albero = leggi_albero_binario(c);
        if (di_riferimento) {
            t.classe = c.stringa_c(MAX_TESTO_METADATI);
            t.spazio_nomi = c.stringa_c(MAX_TESTO_METADATI);
            t.assembly = c.stringa_c(MAX_TESTO_METADATI);
        } else {
            const std::int32_t n = leggi_conteggio(c, MAX_DIPENDENZE, 4, "numero di dipendenze");
            t.dipendenze.reserve(static_cast<std::size_t>(n));
            for (std::int32_t i = 0; i < n; ++i) t.dipendenze.push_back(c.i32_le());
        }
    }
    return t;
}

std::vector<TipoSerializzato> leggi_tipi(Cursore& c, bool con_alberi, bool di_riferimento,
                                         std::string_view che_cosa) {
    // Un tipo occupa almeno 23 byte: class_id, stripped, indice, hash.
    const std::int32_t n = leggi_conteggio(c, MAX_TIPI, 23, che_cosa);
    std::vector<TipoSerializzato> tipi;
    tipi.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) tipi.push_back(leggi_tipo(c, con_alberi, di_riferimento));
    return tipi;
}

void scrivi_testo(binario::Scrittore& s, const std::string& t, std::size_t massimo,
                  std::string_view che_cosa) {
    if (t.find('\0') != std::string::npos)
        throw ErroreValore(std::string(che_cosa) +
                           " contiene un carattere NUL: non si può scrivere");
    if (t.size() > massimo)
        throw ErroreValore(std::string(che_cosa) + " troppo lungo: " + std::to_string(t.size()) +
                           " byte (al massimo " + std::to_string(massimo) + ")");
    s.stringa_c(t);
}

void scrivi_conteggio(binario::Scrittore& s, std::size_t n, std::int64_t massimo,
                      std::string_view che_cosa) {
    if (static_cast<std::int64_t>(n) > massimo)
        throw ErroreValore(std::string(che_cosa) + " fuori misura: " + std::to_string(n) +
                           " (al massimo " + std::to_string(massimo) + ")");
    s.i32_le(static_cast<std::int32_t>(n));
}

void scrivi_tipo(binario::Scrittore& s, const TipoSerializzato& t, bool con_alberi,
                 bool di_riferimento) {
    s.i32_le(t.class_id);
    s.u8(t.stripped);
    s.i16_le(t.indice_script);
    if (t.ha_script_id()) s.byte(t.script_id);
    s.byte(t.hash);
    if (!con_alberi) return;
    if (!t.albero)
        throw ErroreValore("il file porta gli alberi di tipo ma il tipo " +
                           std::to_string(t.class_id) + " non ne ha uno");
    scrivi_albero_binario(s, *t.albero);
    if (di_riferimento) {
        scrivi_testo(s, t.classe, MAX_TESTO_METADATI, "il nome della classe");
        scrivi_testo(s, t.spazio_nomi, MAX_TESTO_METADATI, "lo spazio dei nomi");
        scrivi_testo(s, t.assembly, MAX_TESTO_METADATI, "il nome dell'assembly");
    } else {
        scrivi_conteggio(s, t.dipendenze.size(), MAX_DIPENDENZE, "numero di dipendenze");
        for (std::int32_t d : t.dipendenze) s.i32_le(d);
    }
}

}  // namespace

StrutturaFile leggi_struttura(VistaByte dati, const std::string& nome) {
    return leggi_struttura(dati, dati.size(), nome);
}

StrutturaFile leggi_struttura(VistaByte dati, std::uint64_t misura, const std::string& nome) {
    Cursore c(dati, nome);
    StrutturaFile r;
    Intestazione& h = r.intestazione;
    if (dati.size() < DIMENSIONE_INTESTAZIONE) {
        c.guasto("troppo corto per un file serializzato: " + std::to_string(dati.size()) +
                 " byte, l'intestazione ne occupa " + std::to_string(DIMENSIONE_INTESTAZIONE));
    }
    c.vai(8);
    h.versione = c.u32_be();
    if (h.versione < VERSIONE_FORMATO) {
        c.vai(8);
        c.guasto("versione del formato " + std::to_string(h.versione) +
                 " non gestita: conosco la 22 e le successive");
    }
    c.vai(16);
    h.ordine_byte = c.u8();
    if (h.ordine_byte != 0) {
        c.vai(16);
        c.guasto("metadati big-endian: conosco solo quelli little-endian");
    }
    c.vai(20);
    h.metadata_size = c.u32_be();
    h.file_size = c.i64_be();
    h.data_offset = c.i64_be();
    h.sconosciuto = c.i64_be();

    if (misura < dati.size()) misura = dati.size();
    if (h.metadata_size > misura - DIMENSIONE_INTESTAZIONE) {
        c.vai(20);
        c.guasto("metadata_size " + std::to_string(h.metadata_size) + " oltre la fine dei dati (" +
                 std::to_string(misura) + " byte)");
    }
    if (DIMENSIONE_INTESTAZIONE + h.metadata_size > dati.size()) {
        c.vai(20);
        c.guasto("metadata_size " + std::to_string(h.metadata_size) + " oltre i " +
                 std::to_string(dati.size()) + " byte letti");
    }
    const std::size_t fine_metadati = DIMENSIONE_INTESTAZIONE + h.metadata_size;
    if (h.data_offset < static_cast<std::int64_t>(fine_metadati) ||
        static_cast<std::uint64_t>(h.data_offset) > misura) {
        c.vai(32);
        c.guasto("data_offset " + std::to_string(h.data_offset) +
                 " fuori posto: i metadati finiscono a " + std::to_string(fine_metadati) +
                 ", i dati a " + std::to_string(misura));
    }
    const std::size_t data_offset = static_cast<std::size_t>(h.data_offset);

    // I metadati si leggono con un cursore che finisce dove finiscono loro.
    Cursore m(dati.first(fine_metadati), nome);
    m.vai(DIMENSIONE_INTESTAZIONE);
    Metadati& md = r.metadati;
    md.versione_unity = m.stringa_c(MAX_VERSIONE_UNITY);
    md.piattaforma = m.i32_le();
    md.con_alberi = m.u8() != 0;
    md.tipi = leggi_tipi(m, md.con_alberi, false, "numero di tipi");

    const std::int32_t oggetti =
        leggi_conteggio(m, MAX_OGGETTI, DIMENSIONE_VOCE, "numero di oggetti");
    // Posto fatto una volta, voci scritte una volta (niente azzeramento prima).
    md.oggetti.reserve(static_cast<std::size_t>(oggetti));
    r.inizio_tabella = m.posizione();
    for (std::size_t i = 0; i < static_cast<std::size_t>(oggetti); ++i) {
        m.allinea(4);
        if (i == 0) r.inizio_tabella = m.posizione();
        const std::size_t pos = m.posizione();
        VoceOggetto& v = md.oggetti.emplace_back();
        v.path_id = m.i64_le();
        v.inizio = m.i64_le();
        v.dimensione = m.u32_le();
        v.indice_tipo = m.i32_le();
        const std::uint64_t spazio = misura - data_offset;
        if (v.inizio < 0 || static_cast<std::uint64_t>(v.inizio) > spazio ||
            v.dimensione > spazio - static_cast<std::uint64_t>(v.inizio)) {
            m.vai(pos);
            m.guasto("l'oggetto " + std::to_string(v.path_id) + " (inizio " +
                     std::to_string(v.inizio) + ", " + std::to_string(v.dimensione) +
                     " byte) esce dai dati (" + std::to_string(spazio) + " byte dopo data_offset)");
        }
        if (v.indice_tipo < 0 || static_cast<std::size_t>(v.indice_tipo) >= md.tipi.size()) {
            m.vai(pos);
            m.guasto("l'oggetto " + std::to_string(v.path_id) + " ha il tipo " +
                     std::to_string(v.indice_tipo) + ", ma i tipi sono " +
                     std::to_string(md.tipi.size()));
        }
    }
    r.fine_tabella = m.posizione();

    // Un tipo di script occupa almeno 12 byte (più l'allineamento).
    const std::int32_t script = leggi_conteggio(m, MAX_SCRIPT, 12, "numero di tipi di script");
    md.script.resize(static_cast<std::size_t>(script));
    for (VoceScript& s : md.script) {
        s.indice_file = m.i32_le();
        m.allinea(4);
        s.path_id = m.i64_le();
    }

    // Un esterno occupa almeno 22 byte: due stringhe vuote, guid, tipo.
    const std::int32_t esterni = leggi_conteggio(m, MAX_ESTERNI, 22, "numero di esterni");
    md.esterni.resize(static_cast<std::size_t>(esterni));
    for (Esterno& e : md.esterni) {
        e.vuoto = m.stringa_c(MAX_TESTO_METADATI);
        e.guid = leggi_guid(m);
        e.tipo = m.i32_le();
        e.percorso = m.stringa_c(MAX_TESTO_METADATI);
    }

    md.tipi_riferimento = leggi_tipi(m, md.con_alberi, true, "numero di tipi di riferimento");
    md.info_utente = m.stringa_c(MAX_INFO_UTENTE);
    if (!m.alla_fine()) {
        m.guasto("i metadati finiscono prima di quanto dichiara l'intestazione (" +
                 std::to_string(fine_metadati) + ")");
    }
    return r;
}

MetadatiScritti scrivi_metadati(const Metadati& md) {
    binario::Scrittore s;
    s.zeri(DIMENSIONE_INTESTAZIONE);
    scrivi_testo(s, md.versione_unity, MAX_VERSIONE_UNITY, "la versione di Unity");
    s.i32_le(md.piattaforma);
    s.u8(md.con_alberi ? 1 : 0);
    scrivi_conteggio(s, md.tipi.size(), MAX_TIPI, "numero di tipi");
    for (const auto& t : md.tipi) scrivi_tipo(s, t, md.con_alberi, false);

    MetadatiScritti r;
    scrivi_conteggio(s, md.oggetti.size(), MAX_OGGETTI, "numero di oggetti");
    r.inizio_tabella = s.posizione();
    for (std::size_t i = 0; i < md.oggetti.size(); ++i) {
        s.allinea(4);
        if (i == 0) r.inizio_tabella = s.posizione();
        scrivi_voce(s, md.oggetti[i]);
    }
    r.fine_tabella = s.posizione();

    scrivi_conteggio(s, md.script.size(), MAX_SCRIPT, "numero di tipi di script");
    for (const auto& v : md.script) {
        s.i32_le(v.indice_file);
        s.allinea(4);
        s.i64_le(v.path_id);
    }
    scrivi_conteggio(s, md.esterni.size(), MAX_ESTERNI, "numero di esterni");
    for (const auto& e : md.esterni) {
        scrivi_testo(s, e.vuoto, MAX_TESTO_METADATI, "il testo che precede il guid di un esterno");
        s.byte(e.guid);
        s.i32_le(e.tipo);
        scrivi_testo(s, e.percorso, MAX_TESTO_METADATI, "il percorso di un esterno");
    }
    scrivi_conteggio(s, md.tipi_riferimento.size(), MAX_TIPI, "numero di tipi di riferimento");
    for (const auto& t : md.tipi_riferimento) scrivi_tipo(s, t, md.con_alberi, true);
    scrivi_testo(s, md.info_utente, MAX_INFO_UTENTE, "l'informazione dell'utente");
    r.byte = std::move(s).prendi();
    return r;
}

void metti_intestazione(std::span<std::uint8_t> file, const Intestazione& i) {
    binario::metti_u32_be(file, 0, 0);
    binario::metti_u32_be(file, 4, 0);
    binario::metti_u32_be(file, 8, i.versione);
    binario::metti_u32_be(file, 12, 0);
    binario::metti_u32_be(file, 16, static_cast<std::uint32_t>(i.ordine_byte) << 24);
    binario::metti_u32_be(file, 20, i.metadata_size);
    binario::metti_u64_be(file, 24, static_cast<std::uint64_t>(i.file_size));
    binario::metti_u64_be(file, 32, static_cast<std::uint64_t>(i.data_offset));
    binario::metti_u64_be(file, 40, static_cast<std::uint64_t>(i.sconosciuto));
}

void scrivi_voce(binario::Scrittore& s, const VoceOggetto& v) {
    s.i64_le(v.path_id);
    s.i64_le(v.inizio);
    s.u32_le(v.dimensione);
    s.i32_le(v.indice_tipo);
}

}  // namespace asset
