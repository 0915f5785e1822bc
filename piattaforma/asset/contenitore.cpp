/*
 * Loads a Unity serialized file, finds and decodes its objects, follows references into
 * neighbouring files and lays the contents out again for saving. The opening functions hand their
 * bytes to one constructor, which parses the structure and builds an Oggetto view over those bytes
 * for each table entry. Tree reads and writes go through Contenitore::piano_di, which takes a plan
 * from the file's own tree, the built-in trees or the linked generator. Replaced bytes live in a
 * map of the container, the object's view is switched to them, and salva gathers whatever the
 * views show. A script with m_Script set, whose type carries no tree, needs collega_generatore to
 * be called before it can be decoded.
 */
#include "piattaforma/asset/contenitore.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "piattaforma/asset/alberi_incorporati.h"
#include "piattaforma/asset/albero_oggetto.h"
#include "piattaforma/asset/esterni.h"
#include "piattaforma/asset/impaginazione.h"
#include "piattaforma/base/errore.h"
#include "piattaforma/base/lettura.h"
#include "piattaforma/base/percorso.h"
#include "piattaforma/base/voci.h"

namespace asset {

using nlohmann::ordered_json;

namespace {

std::string utf8_di(const std::filesystem::path& p) {
    return sistema::percorso_utf8(p);
}

// m_Name di un TextAsset dai suoi byte e dal piano della sua classe: si leggono i campi
// fino a m_Name, che nei TextAsset è il primo, senza leggere il resto.
std::string m_name_textasset(const Piano& piano, VistaByte byte, const std::string& contesto) {
    // Node 0 is the root and its direct children sit side by side in piano.nodi: with figli_inizio
    // 1 and figli_numero 2 they are nodes 1 and 2. testa_script walks the same layout.
    const NodoPiano& radice = piano.nodi[0];
    LettoreOggetto l(byte, contesto);
    for (std::uint32_t i = 0; i < radice.figli_numero; ++i) {
        const std::uint32_t f = radice.figli_inizio + i;
        // Any field before m_Name is decoded and dropped, because reading it is what moves the
        // reader forward to the next one.
        ordered_json v = l.leggi(piano, f);
        if (piano.nodi[f].nome == "m_Name") {
            if (!v.is_string()) throw ErroreValore(contesto + ": m_Name non è un testo");
            return v.get<std::string>();
        }
    }
    throw ErroreValore(contesto + ": l'albero di TextAsset non ha m_Name");
}

// Tutto il file, letto con una sola lettura direttamente nel buffer finale, che non si
// azzera prima: i suoi byte li scrive la lettura.
binario::Buffer leggi_tutto(const std::filesystem::path& percorso) {
    sistema::FileInLettura f(percorso);
    const std::uint64_t misura = f.dimensione();
    if (misura > MAX_DIMENSIONE_FILE) {
        throw ErroreFormato(utf8_di(percorso) + " è troppo grande per un file serializzato: " +
                            std::to_string(misura) + " byte");
    }
    // Un byte in più vuol dire che il file è cresciuto mentre lo leggevo.
    binario::Buffer dati(static_cast<std::size_t>(misura) + 1);
    const std::size_t letti = f.leggi(dati.data(), dati.size());
    // Both directions are caught. For a measured size of 100 the buffer holds 101 bytes: 99 read
    // means the file shrank, 101 means it grew, and exactly 100 passes. accorcia then drops the
    // spare byte.
    if (letti != misura) throw ErroreValore(utf8_di(percorso) + " è cambiato mentre lo leggevo");
    dati.accorcia(letti);
    return dati;
}

// Tutto il file, letto nella memoria di `dati` (che si allarga solo se non basta) con
// una lettura sola; `dati` esce della misura del file.
void leggi_tutto_in(const std::filesystem::path& percorso, Byte& dati) {
    sistema::FileInLettura f(percorso);
    const std::uint64_t misura = f.dimensione();
    if (misura > MAX_DIMENSIONE_FILE) {
        throw ErroreFormato(utf8_di(percorso) + " è troppo grande per un file serializzato: " +
                            std::to_string(misura) + " byte");
    }
    const auto n = static_cast<std::size_t>(misura);
    // Memory that is already long enough is left at its length, so nothing is filled before the
    // read overwrites it. Its old contents don't matter.
    if (dati.size() < n) {
        binario::riserva_grande(dati, n);
        dati.resize(n);
    }
    const std::size_t letti = f.leggi(dati.data(), n);
    // Un byte oltre la misura vuol dire che il file è cresciuto mentre lo leggevo.
    std::uint8_t oltre = 0;
    if (letti != misura || f.leggi(&oltre, 1) != 0)
        throw ErroreValore(utf8_di(percorso) + " è cambiato mentre lo leggevo");
    // Cuts the tail left over from longer memory: 500 bytes given for a 300-byte file would
    // otherwise keep 200 stale bytes after the real ones.
    dati.resize(n);
}

// I prossimi `quanti` byte di `f` (meno se il file finisce prima), aggiunti a `dati`.
void leggi_ancora(sistema::FileInLettura& f, Byte& dati, std::size_t quanti) {
    const std::size_t prima = dati.size();
    // Makes room first and then trims to what was really read: with 20 bytes held, 50 asked and 30
    // obtained, the size goes 20, 70, 50. The write address is taken after this resize, which may
    // move the storage.
    dati.resize(prima + quanti);
    dati.resize(prima + f.leggi(dati.data() + prima, quanti));
}

// Il campo `nome` di una mappa letta da un albero, come testo.
std::string testo_campo(const ordered_json& mappa, const char* nome, const std::string& contesto) {
    auto it = mappa.find(nome);
    if (it == mappa.end() || !it->is_string())
        throw ErroreValore(contesto + ": manca il campo di testo " + nome);
    return it->get<std::string>();
}

}  // namespace

Puntatore puntatore_da_valore(const ordered_json& v) {
    if (!v.is_object())
        throw ErroreValore("un puntatore deve essere una mappa {m_FileID, m_PathID}");
    auto f = v.find("m_FileID");
    auto p = v.find("m_PathID");
    if (f == v.end() || p == v.end() || !f->is_number_integer() || !p->is_number_integer())
        throw ErroreValore("un puntatore deve avere m_FileID e m_PathID interi");
    const std::int64_t file = f->get<std::int64_t>();
    // m_FileID is kept in 32 bits, so the range is checked before narrowing: 3 passes, while
    // 2147483648 is refused instead of wrapping to a negative file_id.
    if (file < std::numeric_limits<std::int32_t>::min() ||
        file > std::numeric_limits<std::int32_t>::max())
        throw ErroreValore("m_FileID fuori misura: " + std::to_string(file));
    // Un m_PathID oltre INT64_MAX arriverebbe come intero senza segno: non è un path_id.
    if (p->is_number_unsigned() &&
        p->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw ErroreValore("m_PathID fuori misura");
    return {static_cast<std::int32_t>(file), p->get<std::int64_t>()};
}

std::string ClasseScript::completa() const {
    return spazio_nomi.empty() ? classe : spazio_nomi + "." + classe;
}

std::string nome_file(std::string_view percorso) {
    std::string p(percorso);
    // Both separators count, so "a\b/c.resS" gives "c.resS". A path that ends in a separator gives
    // an empty name, which percorso_stream and esterno check for.
    std::replace(p.begin(), p.end(), '\\', '/');
    const auto barra = p.rfind('/');
    return barra == std::string::npos ? p : p.substr(barra + 1);
}

// ---------------------------------------------------------------------------
// Oggetto

Oggetto::Oggetto(Chiave, Contenitore& c, const VoceOggetto& voce, std::int32_t class_id,
                 std::int64_t inizio_assoluto, VistaByte byte)
    : contenitore_(&c),
      path_id_(voce.path_id),
      inizio_(inizio_assoluto),
      byte_(byte),
      class_id_(class_id),
      indice_tipo_(voce.indice_tipo),
      dimensione_file_(static_cast<std::uint32_t>(byte.size())) {}

std::string Oggetto::nome_tipo() const {
    if (auto n = asset::nome_tipo(class_id_)) return *n;
    return "Classe<" + std::to_string(class_id_) + ">";
}

std::string Oggetto::contesto() const {
    return contenitore_->contesto_ + ": oggetto " + std::to_string(path_id_) + " (" + nome_tipo() +
           ", " + std::to_string(byte_grezzi().size()) + " byte a " + std::to_string(inizio_) + ")";
}

void Oggetto::sostituisci_byte(Byte nuovi) {
    // Il nodo della mappa non si sposta quando la mappa cresce: la vista resta valida
    // fino alla prossima sostituzione di questo oggetto.
    Byte& tenuti = contenitore_->sostituiti_[path_id_];
    tenuti = std::move(nuovi);
    // The view has to be set again after the move, because the map entry now has different storage
    // and the old view would point to released bytes. Since path_id is unique in the container, no
    // two objects share an entry.
    byte_ = tenuti;
}

void Oggetto::ripristina() {
    // The view goes back to the file's bytes before the entry is erased, so it never points to
    // freed memory. The length comes from dimensione_file_ because the current view may have the
    // length of a replacement. With no replacement stored, the erase does nothing.
    byte_ = contenitore_->dati_.subspan(static_cast<std::size_t>(inizio_), dimensione_file_);
    contenitore_->sostituiti_.erase(path_id_);
}

AlberoTipo Oggetto::albero_tipo() const {
    return contenitore_->piano_di(*this)->albero;
}

ordered_json Oggetto::leggi_albero() const {
    const auto piano = contenitore_->piano_di(*this);
    return leggi_oggetto(*piano, byte_grezzi(), contesto());
}

void Oggetto::scrivi_albero(const ordered_json& valore) {
    const auto piano = contenitore_->piano_di(*this);
    // The new bytes are built completely before sostituisci_byte runs, so an exception from
    // scrivi_oggetto leaves both the view and the map as they were.
    sostituisci_byte(scrivi_oggetto(*piano, valore, contesto(), byte_grezzi().size()));
}

std::string Oggetto::nome_textasset() const {
    if (class_id_ != CLASSE_TEXTASSET) throw ErroreValore(contesto() + ": non è un TextAsset");
    return m_name_textasset(*contenitore_->piano_di(*this), byte_grezzi(), contesto());
}

TestaScript Oggetto::testa_script() const {
    if (class_id_ != CLASSE_MONOBEHAVIOUR)
        throw ErroreValore(contesto() + ": non è un MonoBehaviour");
    // The built-in common part is used even when the file carries its own trees. piano_script
    // calls this method to find out which plan a script needs, so asking piano_di here would send
    // the two into endless recursion.
    const auto piano = contenitore_->piano_incorporato(CLASSE_MONOBEHAVIOUR);
    const NodoPiano& radice = piano->nodi[0];
    LettoreOggetto l(byte_grezzi(), contesto());
    TestaScript t;
    bool script_letto = false;
    for (std::uint32_t i = 0; i < radice.figli_numero; ++i) {
        const std::uint32_t f = radice.figli_inizio + i;
        const std::string& nome = piano->nodi[f].nome;
        if (nome == "m_Name") {
            // Il nome può mancare (byte finiti o rovinati): la testa vale lo stesso.
            try {
                t.nome = l.leggi(*piano, f).get<std::string>();
            } catch (const ErroreFormato&) {
                t.nome.reset();
            }
            // Reading stops at m_Name whether or not it was decoded, so the fields specific to the
            // script are not touched. It also means that m_Script has to come before m_Name in the
            // tree, otherwise script_letto stays false and the method throws.
            break;
        }
        ordered_json v = l.leggi(*piano, f);
        if (nome == "m_Script") {
            t.script = puntatore_da_valore(v);
            script_letto = true;
        }
    }
    if (!script_letto) throw ErroreValore(contesto() + ": la parte comune non ha m_Script");
    return t;
}

ClasseScript Oggetto::classe_script() const {
    const TestaScript t = testa_script();
    if (t.script.path_id == 0) throw ErroreValore(contesto() + ": m_Script non è impostato");
    // The MonoScript may belong to an external container. That container is kept in
    // esterni_aperti_, so the reference stays good after this call.
    Oggetto& script = contenitore_->risolvi(t.script);
    if (script.class_id() != CLASSE_MONOSCRIPT)
        throw ErroreValore(contesto() + ": m_Script punta a " + script.contesto() +
                           ", che non è un MonoScript");
    const ordered_json s = script.leggi_albero();
    ClasseScript c;
    c.assembly = testo_campo(s, "m_AssemblyName", script.contesto());
    // Drops the extension, so "Assembly-CSharp.dll" (19 characters) becomes "Assembly-CSharp"
    // (15), the form piano_script passes to the generator. The length test comes first because
    // size() - 4 would wrap around on a shorter name.
    if (c.assembly.size() >= 4 && c.assembly.compare(c.assembly.size() - 4, 4, ".dll") == 0)
        c.assembly.resize(c.assembly.size() - 4);
    c.spazio_nomi = testo_campo(s, "m_Namespace", script.contesto());
    c.classe = testo_campo(s, "m_ClassName", script.contesto());
    return c;
}

ordered_json Oggetto::segui(const ordered_json& puntatore) const {
    return contenitore_->risolvi(puntatore_da_valore(puntatore)).leggi_albero();
}

// ---------------------------------------------------------------------------
// Contenitore

Contenitore::Contenitore(binario::Buffer letti, Byte propri, VistaByte prestati, std::string nome,
                         std::string contesto, std::optional<std::filesystem::path> cartella)
    : letti_(std::move(letti)),
      propri_(std::move(propri)),
      dati_(!prestati.empty() ? prestati
            : !letti_.empty() ? letti_.vista()
                              : VistaByte(propri_)),
      nome_(std::move(nome)),
      contesto_(std::move(contesto)),
      cartella_(std::move(cartella)) {
    // dati_ can already be read here because letti_ and propri_ are declared before it in the
    // class, and members are initialised in declaration order. Moving dati_ above them would make
    // the view look at members not yet built.
    struttura_ = leggi_struttura(dati_, contesto_);
    const auto& md = struttura_.metadati;
    const auto data_offset = static_cast<std::size_t>(struttura_.intestazione.data_offset);
    // Reserving avoids moving the objects while the table is loaded. After the constructor nothing
    // in the class adds to or removes from oggetti_, and that is what keeps the Oggetto addresses
    // handed out by oggetto and risolvi stable.
    oggetti_.reserve(md.oggetti.size());
    bool in_ordine = true;
    for (const VoceOggetto& v : md.oggetti) {
        // Table positions count from data_offset: with data_offset 4096 and an entry at 160 the
        // object starts at byte 4256. subspan does not check its bounds, so this relies on
        // leggi_struttura having checked the entries first.
        const std::size_t inizio = data_offset + static_cast<std::size_t>(v.inizio);
        // Equality also clears the flag, so a repeated path_id leads to the duplicate check below:
        // 1, 2, 5 keeps the table as its own index, while 1, 2, 2 builds the sorted index and is
        // then refused.
        if (!oggetti_.empty() && v.path_id <= oggetti_.back().path_id()) in_ordine = false;
        oggetti_.emplace_back(
            Oggetto::Chiave{}, *this, v, md.tipi[static_cast<std::size_t>(v.indice_tipo)].class_id,
            static_cast<std::int64_t>(inizio), dati_.subspan(inizio, v.dimensione));
    }
    // Una tabella in ordine crescente stretto non ha path_id ripetuti e fa da indice a
    // sé; le altre hanno un indice ordinato, dove i ripetuti stanno accanto.
    if (!in_ordine) {
        indice_.reserve(oggetti_.size());
        for (std::size_t i = 0; i < oggetti_.size(); ++i)
            indice_.emplace_back(oggetti_[i].path_id(), static_cast<std::uint32_t>(i));
        std::sort(indice_.begin(), indice_.end());
        const auto doppio =
            std::adjacent_find(indice_.begin(), indice_.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; });
        if (doppio != indice_.end()) {
            throw ErroreFormato(contesto_ + ": il path_id " + std::to_string(doppio->first) +
                                " compare due volte nella tabella degli oggetti");
        }
    }
    // One empty slot per type, filled by piano_di on first use. piano_di indexes this vector by
    // type without a bounds check, so its length must match the type list.
    piani_file_.resize(md.tipi.size());
}

namespace {

// L'intestazione e i metadati di un file aperto, senza i dati degli oggetti: prima
// l'intestazione, che dice quanto sono lunghi i metadati, poi i metadati. Una misura
// incoerente lascia la sola intestazione: leggi_struttura ne dirà l'errore.
Byte leggi_testa(sistema::FileInLettura& f, std::uint64_t misura) {
    Byte testa;
    leggi_ancora(f, testa, DIMENSIONE_INTESTAZIONE);
    if (testa.size() == DIMENSIONE_INTESTAZIONE) {
        // The metadata length is big-endian in bytes 20 to 23: 00 01 02 10 gives 65536 + 512 + 16
        // = 66064. Each byte is widened before shifting, so the top one cannot spill into a sign
        // bit.
        const std::uint64_t metadati = std::uint64_t{testa[20]} << 24 |
                                       std::uint64_t{testa[21]} << 16 |
                                       std::uint64_t{testa[22]} << 8 | testa[23];
        // Subtracting from misura avoids a sum with a length taken from the file. The subtraction
        // is valid because a complete header has just been read, so an unchanged file is at least
        // that long.
        if (metadati <= misura - DIMENSIONE_INTESTAZIONE)
            leggi_ancora(f, testa, static_cast<std::size_t>(metadati));
    }
    return testa;
}

}  // namespace

StrutturaFile leggi_struttura_file(const std::filesystem::path& percorso) {
    sistema::FileInLettura f(percorso);
    const std::uint64_t misura = f.dimensione();
    const Byte testa = leggi_testa(f, misura);
    // testa holds just the start of the file, so the full size is passed separately: object
    // positions are judged against misura, not against the bytes in hand.
    return leggi_struttura(testa, misura, utf8_di(percorso));
}

std::vector<std::pair<std::int64_t, std::string>> nomi_textasset_file(
    const std::filesystem::path& percorso) {
    sistema::FileInLettura f(percorso);
    const std::uint64_t misura = f.dimensione();
    const std::string nome = utf8_di(percorso);
    const Byte testa = leggi_testa(f, misura);
    // La struttura controlla ogni voce della tabella contro la misura del file.
    const StrutturaFile s = leggi_struttura(testa, misura, nome);
    // These pointers refer to entries inside s, which is const and outlives them, so sorting them
    // leaves the table itself untouched.
    std::vector<const VoceOggetto*> voci;
    for (const VoceOggetto& v : s.metadati.oggetti)
        if (s.metadati.tipi[static_cast<std::size_t>(v.indice_tipo)].class_id == CLASSE_TEXTASSET)
            voci.push_back(&v);
    // In ordine di posizione: le letture vanno avanti nel file senza tornare indietro.
    std::stable_sort(voci.begin(), voci.end(), [](const VoceOggetto* a, const VoceOggetto* b) {
        // Sorting on position alone is enough: the sort is stable, so entries with the same start
        // keep their table order.
        return a->inizio < b->inizio;
    });
    // Il piano di ogni tipo: l'albero del file se lo porta, altrimenti l'incorporato.
    std::map<std::int32_t, std::shared_ptr<const Piano>> piani;
    auto piano_di_tipo = [&](std::int32_t indice) -> const Piano& {
        // The lookup creates an empty slot for a new type, which is filled just below. Later
        // objects of that type reuse the plan, and the map keeps it alive for the returned
        // reference.
        auto& p = piani[indice];
        if (!p) {
            const auto& albero = s.metadati.tipi[static_cast<std::size_t>(indice)].albero;
            p = prepara_piano(
                albero ? albero
                       : std::shared_ptr<const NodoTipo>(std::shared_ptr<void>(),
                                                         albero_incorporato(CLASSE_TEXTASSET)));
        }
        return *p;
    };
    std::vector<std::pair<std::int64_t, std::string>> nomi;
    nomi.reserve(voci.size());
    Byte byte;
    for (const VoceOggetto* v : voci) {
        // One buffer serves all the objects in turn. This is fine because m_name_textasset returns
        // its own string, so no view of the buffer outlives the iteration.
        byte.resize(v->dimensione);
        f.vai(static_cast<std::uint64_t>(s.intestazione.data_offset) +
              static_cast<std::uint64_t>(v->inizio));
        if (f.leggi(byte.data(), byte.size()) != byte.size())
            throw ErroreValore(nome + " è cambiato mentre lo leggevo");
        const std::string contesto =
            nome + ": oggetto " + std::to_string(v->path_id) + " (TextAsset)";
        nomi.emplace_back(v->path_id,
                          m_name_textasset(piano_di_tipo(v->indice_tipo), byte, contesto));
    }
    return nomi;
}

Contenitore::~Contenitore() = default;

Byte Contenitore::rilascia_byte(std::unique_ptr<Contenitore> contenitore) {
    if (!contenitore) return {};
    Byte dati;
    // Equal addresses mean that the container's bytes live in propri_, so they can be moved out.
    // Bytes in letti_ or lent by a caller have to be copied, and the copy must be finished before
    // the container is destroyed. Replacements made on objects are not included: what comes back
    // is the file as opened.
    if (!contenitore->dati_.empty() && contenitore->dati_.data() == contenitore->propri_.data()) {
        dati = std::move(contenitore->propri_);
    } else {
        binario::riserva_grande(dati, contenitore->dati_.size());
        dati.assign(contenitore->dati_.begin(), contenitore->dati_.end());
    }
    contenitore.reset();
    return dati;
}

std::unique_ptr<Contenitore> Contenitore::apri(const std::filesystem::path& percorso) {
    binario::Buffer dati = leggi_tutto(percorso);
    // The folder is fixed as an absolute path now, so a later change of working directory does not
    // alter where esterno and percorso_stream look. Messages keep the path as the caller wrote it.
    const auto assoluto = std::filesystem::absolute(percorso);
    return std::unique_ptr<Contenitore>(new Contenitore(std::move(dati), {}, {},
                                                        utf8_di(assoluto.filename()),
                                                        utf8_di(percorso), assoluto.parent_path()));
}

std::unique_ptr<Contenitore> Contenitore::apri(const std::filesystem::path& percorso,
                                               Byte memoria) {
    leggi_tutto_in(percorso, memoria);
    const auto assoluto = std::filesystem::absolute(percorso);
    return std::unique_ptr<Contenitore>(new Contenitore({}, std::move(memoria), {},
                                                        utf8_di(assoluto.filename()),
                                                        utf8_di(percorso), assoluto.parent_path()));
}

std::unique_ptr<Contenitore> Contenitore::apri_byte(Byte dati, std::string nome) {
    // The context is copied from nome before nome is moved into the constructor call below.
    std::string contesto = nome.empty() ? std::string("<byte>") : nome;
    return std::unique_ptr<Contenitore>(new Contenitore({}, std::move(dati), {}, std::move(nome),
                                                        std::move(contesto), std::nullopt));
}

std::unique_ptr<Contenitore> Contenitore::apri_byte_accanto(Byte dati, std::string nome,
                                                            const std::filesystem::path& cartella) {
    const auto assoluta = std::filesystem::absolute(cartella);
    // Nei messaggi il contenitore compare dove starebbe, segnato come ricostruito in memoria.
    std::string contesto = utf8_di(assoluta / sistema::percorso_da_utf8(nome)) + " (in memoria)";
    return std::unique_ptr<Contenitore>(
        new Contenitore({}, std::move(dati), {}, std::move(nome), std::move(contesto), assoluta));
}

std::unique_ptr<Contenitore> Contenitore::apri_vista(VistaByte dati, std::string nome) {
    std::string contesto = nome.empty() ? std::string("<byte>") : nome;
    return std::unique_ptr<Contenitore>(
        new Contenitore({}, {}, dati, std::move(nome), std::move(contesto), std::nullopt));
}

// Binary search in either case; the result is a position in oggetti_, not in indice_. If the table
// lists 7 and then 3, indice_ is (3,1), (7,0), and looking up 7 gives 0. An empty table also
// leaves indice_ empty and simply finds nothing.
std::optional<std::size_t> Contenitore::posizione(std::int64_t path_id) const {
    if (indice_.empty()) {
        auto it =
            std::lower_bound(oggetti_.begin(), oggetti_.end(), path_id,
                             [](const Oggetto& o, std::int64_t p) { return o.path_id() < p; });
        if (it == oggetti_.end() || it->path_id() != path_id) return std::nullopt;
        return static_cast<std::size_t>(it - oggetti_.begin());
    }
    auto it = std::lower_bound(indice_.begin(), indice_.end(), path_id,
                               [](const auto& voce, std::int64_t p) { return voce.first < p; });
    if (it == indice_.end() || it->first != path_id) return std::nullopt;
    return it->second;
}

Oggetto* Contenitore::oggetto(std::int64_t path_id) {
    const auto i = posizione(path_id);
    return i ? &oggetti_[*i] : nullptr;
}

const Oggetto* Contenitore::oggetto(std::int64_t path_id) const {
    const auto i = posizione(path_id);
    return i ? &oggetti_[*i] : nullptr;
}

std::optional<std::filesystem::path> Contenitore::percorso_stream(std::string_view nome) const {
    if (!cartella_) return std::nullopt;
    const std::string file = nome_file(nome);
    if (file.empty()) return std::nullopt;
    const auto p = *cartella_ / sistema::percorso_da_utf8(file);
    if (!sistema::e_file(p)) return std::nullopt;
    return p;
}

void Contenitore::collega_generatore(std::shared_ptr<FonteAlberi> generatore) {
    generatore_ = std::move(generatore);
    // Plans made by the previous generator must not survive it. The plans from the file's own
    // trees and from the built-in ones don't depend on the generator and are kept.
    piani_script_.clear();
    // Each external passes the generator on to the externals it has opened itself. Those opened
    // later receive it in esterno.
    for (auto& [id, esterno] : esterni_aperti_) esterno->collega_generatore(generatore_);
}

Contenitore& Contenitore::esterno(std::int32_t file_id) {
    const auto& esterni = struttura_.metadati.esterni;
    if (file_id < 1 || static_cast<std::size_t>(file_id) > esterni.size()) {
        throw ErroreValore(contesto_ + ": riferimento al file esterno " + std::to_string(file_id) +
                           ", ma gli esterni sono " + std::to_string(esterni.size()));
    }
    auto it = esterni_aperti_.find(file_id);
    if (it != esterni_aperti_.end()) return *it->second;

    // file_id counts from 1 and the vector from 0: with three externals, ids 1 to 3 map to
    // positions 0 to 2, while 0 and 4 were refused above.
    const std::string& percorso = esterni[static_cast<std::size_t>(file_id) - 1].percorso;
    const std::string file = nome_file(percorso);
    if (!cartella_) {
        throw ErroreValore(contesto_ + ": non posso seguire il riferimento a '" + percorso +
                           "': il contenitore è stato aperto da byte e non ha una cartella dove "
                           "cercare i suoi esterni");
    }
    const auto p = percorso_esterno(*cartella_, percorso);
    if (file.empty() || !sistema::e_file(p)) {
        throw ErroreValore(contesto_ + ": manca il file esterno '" + file + "' nella cartella " +
                           utf8_di(p.empty() ? *cartella_ : p.parent_path()));
    }
    auto aperto = apri(p);
    aperto->collega_generatore(generatore_);
    // The container is stored once it is open and linked, so a failed opening leaves no entry and
    // the next call tries again.
    return *esterni_aperti_.emplace(file_id, std::move(aperto)).first->second;
}

Oggetto& Contenitore::risolvi(const Puntatore& p) {
    if (p.path_id == 0) throw ErroreValore(contesto_ + ": puntatore nullo (m_PathID 0)");
    // file_id is relative to the container that holds the pointer, so a pointer read from an
    // external must be resolved through that external, not through this one. Negative ids end in
    // the range error of esterno.
    Contenitore& c = p.file_id == 0 ? *this : esterno(p.file_id);
    Oggetto* o = c.oggetto(p.path_id);
    if (!o) {
        throw ErroreValore(c.contesto_ + ": nessun oggetto con path_id " +
                           std::to_string(p.path_id));
    }
    return *o;
}

std::shared_ptr<const Piano> Contenitore::piano_incorporato(std::int32_t class_id) const {
    auto it = piani_incorporati_.find(class_id);
    if (it != piani_incorporati_.end()) return it->second;
    const NodoTipo* albero = albero_incorporato(class_id);
    // A null result means that there is no built-in tree for the class. It is not cached, and
    // piano_di turns it into an error that names the object.
    if (!albero) return nullptr;
    // Gli alberi incorporati vivono quanto il processo: nessun proprietario.
    auto piano = prepara_piano(std::shared_ptr<const NodoTipo>(std::shared_ptr<void>(), albero));
    piani_incorporati_.emplace(class_id, piano);
    return piano;
}

std::shared_ptr<const Piano> Contenitore::piano_script(const Oggetto& o) const {
    const TestaScript testa = o.testa_script();
    // Lo script mancante (la classe non è più nel gioco): Unity scrive m_Script nullo
    // e l'oggetto tiene la sola parte comune, senza bisogno di un generatore.
    if (testa.script == SCRIPT_MANCANTE) return piano_incorporato(CLASSE_MONOBEHAVIOUR);
    if (!generatore_) {
        throw ErroreValore(o.contesto() +
                           ": è uno script e al contenitore non è collegato nessun generatore di "
                           "alberi");
    }
    // The key is the m_Script pointer, so objects sharing a script share one plan. The same pair
    // can mean another script in another container, which is why the cache belongs to the
    // container.
    const auto chiave = std::make_pair(testa.script.file_id, testa.script.path_id);
    auto it = piani_script_.find(chiave);
    if (it != piani_script_.end()) return it->second;
    // Done after the cache lookup because it may open an external file and decode a MonoScript.
    // Failures throw before anything is stored, so they are attempted again on the next call.
    const ClasseScript classe = o.classe_script();
    AlberoTipo albero = generatore_->nodi(classe.assembly, classe.completa());
    if (!albero) {
        throw ErroreValore(o.contesto() + ": il generatore di alberi non conosce la classe " +
                           classe.completa() + " dell'assembly " + classe.assembly);
    }
    auto piano = prepara_piano(std::move(albero));
    piani_script_.emplace(chiave, piano);
    return piano;
}

std::shared_ptr<const Piano> Contenitore::piano_di(const Oggetto& o) const {
    const auto tipo = static_cast<std::size_t>(o.indice_tipo());
    // The order of choice matters: the file's own tree wins, then scripts go to piano_script, then
    // the built-in trees. MonoBehaviour must be tested before the built-in lookup, which would
    // return just the common part and miss the script's own fields.
    if (piani_file_[tipo]) return piani_file_[tipo];
    const TipoSerializzato& t = struttura_.metadati.tipi[tipo];
    if (t.albero) {
        piani_file_[tipo] = prepara_piano(t.albero);
        return piani_file_[tipo];
    }
    if (o.class_id() == CLASSE_MONOBEHAVIOUR) return piano_script(o);
    if (auto p = piano_incorporato(o.class_id())) return p;
    throw ErroreValore(o.contesto() + ": nessun albero di tipo per la classe " + o.nome_tipo());
}

Byte Contenitore::salva(const std::vector<std::int64_t>* ordine, std::size_t passo_data_offset,
                        bool tabella_per_path_id) const {
    std::vector<PezzoOggetto> pezzi;
    pezzi.reserve(oggetti_.size());
    // Each piece refers to the object's current bytes through a view, so replacements are picked
    // up here without being copied first.
    auto pezzo = [](const Oggetto& o) {
        return PezzoOggetto{o.path_id(), o.indice_tipo(), o.byte_grezzi()};
    };
    if (ordine) {
        std::vector<bool> visto(oggetti_.size(), false);
        // L'ordine dato segue quasi sempre la tabella: si guarda prima l'oggetto dopo
        // l'ultimo trovato, e si cerca solo quando non è lui.
        std::size_t seguente = 0;
        for (std::int64_t id : *ordine) {
            // With table 10, 20, 30 and order 10, 30, 20: 10 matches at position 0, 30 is not the
            // expected 20 and is searched, then 20 is searched because seguente is past the end.
            const auto i = seguente < oggetti_.size() && oggetti_[seguente].path_id() == id
                               ? std::optional<std::size_t>(seguente)
                               : posizione(id);
            if (!i) {
                throw ErroreValore(contesto_ + ": l'ordine di salvataggio nomina l'oggetto " +
                                   std::to_string(id) + ", che il contenitore non ha");
            }
            if (visto[*i]) {
                throw ErroreValore(contesto_ +
                                   ": l'ordine di salvataggio nomina due volte l'oggetto " +
                                   std::to_string(id));
            }
            visto[*i] = true;
            seguente = *i + 1;
            pezzi.push_back(pezzo(oggetti_[*i]));
        }
        // Unknown and repeated ids have already thrown, so equal counts prove that every object is
        // named once. Three ids for five objects report two left out.
        if (pezzi.size() != oggetti_.size()) {
            throw ErroreValore(contesto_ + ": l'ordine di salvataggio lascia fuori " +
                               std::to_string(oggetti_.size() - pezzi.size()) + " oggetti");
        }
    } else {
        for (const Oggetto& o : oggetti_) pezzi.push_back(pezzo(o));
        // The path_ids are unique, as the constructor ensures, so an unstable sort still gives a
        // single possible order.
        std::sort(pezzi.begin(), pezzi.end(), [](const PezzoOggetto& a, const PezzoOggetto& b) {
            return a.path_id < b.path_id;
        });
    }
    const std::size_t fine_metadati =
        DIMENSIONE_INTESTAZIONE + struttura_.intestazione.metadata_size;
    // The metadata around the table is taken from the file as opened, and the table is rebuilt
    // from the pieces. The range after the table stops at fine_metadati, so the old padding before
    // the data is not carried over. A passo_data_offset of 0 or 4 becomes 16, while 4096 is kept.
    // The container itself doesn't change: after saving, its objects still refer to the positions
    // in the opened file.
    const VistaByte file(dati_);
    Byte salvato =
        impagina(file.first(struttura_.inizio_tabella), pezzi,
                 file.subspan(struttura_.fine_tabella, fine_metadati - struttura_.fine_tabella),
                 {.passo_data_offset = std::max<std::size_t>(passo_data_offset, 16),
                  .tabella_per_path_id = tabella_per_path_id});
    // Prima di consegnarlo, il file salvato deve rileggersi: metadati e tabella.
    leggi_struttura(salvato, contesto_ + " (salvato)");
    return salvato;
}

}  // namespace asset
